// tulvan.analysis.stock.ta.performance._drawdown: `drawdown`, the fall of one column below its
// highest value so far ("DD", "DD_PCT", "DD_LOG"), joined on the right of the table.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator DRAWDOWN{
    .name = "drawdown",
    .args = {column()},
    .doc = session_doc({
        .title = "고점대비 하락 (Draw Down)",
        .params = {DOC_DF, DOC_COLUMN, DOC_INPLACE_JOINED},
        .returns =
            ":return pd.DataFrame: 입력 데이터프레임의 컬럼 뒤에 \"DD\"(그때까지의 고점 - 값), \"DD_PCT\"(그 하락폭을 "
            "고점으로 나눈 비율), \"DD_LOG\"(고점을 값으로 나눈 비의 자연로그)를 붙인 새 데이터프레임",
        .session =
            {
                DOC_IMPORT,
                ">>> df = tl.daily_stock(\"005930\", \"20230101\", \"20230630\")",
                ">>> df = tl.drawdown(df)",
                ">>> print(df[[\"CLOSE\", \"DD\", \"DD_PCT\", \"DD_LOG\"]])",
            },
    }),
    .module_doc = "Draw Down 지표\n\n",
};

}  // namespace

NB_MODULE(_drawdown, m) { define<DRAWDOWN>(m); }
