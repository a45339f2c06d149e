// tulvan.analysis.stock.ta.statistics._kurtosis: `kurtosis`, the rolling kurtosis of one column,
// written into the table under the library's own name for it ("KURT_30").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator KURTOSIS{
    .name = "kurtosis",
    .args = {column(), integer("length", 30)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 첨도 (Rolling Kurtosis)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"KURT_30\")의 결과 컬럼이 추가된 데이터프레임",
        .session =
            {DOC_IMPORT, DOC_PRICES, ">>> df = tl.kurtosis(df)", ">>> df[[\"DATE\", \"CLOSE\", \"KURT_30\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_kurtosis, m) { define<KURTOSIS>(m); }
