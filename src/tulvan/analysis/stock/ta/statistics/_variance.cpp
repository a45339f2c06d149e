// tulvan.analysis.stock.ta.statistics._variance: `variance`, the rolling variance of one column,
// written into the table under the library's own name for it ("VAR_30").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator VARIANCE{
    .name = "variance",
    .args = {column(), integer("length", 30)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 분산 (Rolling Variance)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"VAR_30\")의 결과 컬럼이 추가된 데이터프레임",
        .session =
            {DOC_IMPORT, DOC_PRICES, ">>> df = tl.variance(df)", ">>> df[[\"DATE\", \"CLOSE\", \"VAR_30\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_variance, m) { define<VARIANCE>(m); }
