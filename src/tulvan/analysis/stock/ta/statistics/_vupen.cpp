// tulvan.analysis.stock.ta.statistics._vupen: `stdev`, the rolling standard deviation of one column,
// written into the table under the library's own name for it ("STDEV_30").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator STDEV{
    .name = "stdev",
    .args = {column(), integer("length", 30)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 표준편차 (Rolling Standard Deviation)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"STDEV_30\")의 결과 컬럼이 추가된 데이터프레임",
        .session =
            {DOC_IMPORT, DOC_PRICES, ">>> df = tl.stdev(df)", ">>> df[[\"DATE\", \"CLOSE\", \"STDEV_30\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_vupen, m) { define<STDEV>(m); }
