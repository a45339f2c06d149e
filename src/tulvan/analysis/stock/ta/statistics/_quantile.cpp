// tulvan.analysis.stock.ta.statistics._quantile: `quantile`, the rolling quantile at `q` of one column,
// written into the table under the library's own name for it ("QTL_30_0.5").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator QUANTILE{
    .name = "quantile",
    .args = {column(), integer("length", 30), real("q", 0.0)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 분위수 (Rolling Quantile)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                ":param float q: 구간 안에서 구할 분위수의 위치(0과 1 사이). 그 밖의 값이면(디폴트 0.0 포함) "
                "pandas-ta가 0.5를 쓴다. 디폴트 0.0",
                DOC_INPLACE_WRITTEN,
            },
        .returns =
            ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"QTL_30_0.5\")의 결과 컬럼이 추가된 데이터프레임",
        .session = {DOC_IMPORT,
                    DOC_PRICES,
                    ">>> df = tl.quantile(df)",
                    ">>> df[[\"DATE\", \"CLOSE\", \"QTL_30_0.5\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_quantile, m) { define<QUANTILE>(m); }
