// tulvan.analysis.stock.ta.statistics._bigus: `zscore`, the rolling z-score of one column,
// written into the table under the library's own name for it ("ZS_30").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator ZSCORE{
    .name = "zscore",
    .args = {column(), integer("length", 30)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 Z-스코어 (Rolling Z Score)",
        .description = "최근 length개 값의 평균에서 현재 값이 표준편차의 몇 배만큼 떨어져 있는지를 나타낸다.",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"ZS_30\")의 결과 컬럼이 추가된 데이터프레임",
        .session =
            {DOC_IMPORT, DOC_PRICES, ">>> df = tl.zscore(df)", ">>> df[[\"DATE\", \"CLOSE\", \"ZS_30\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_bigus, m) { define<ZSCORE>(m); }
