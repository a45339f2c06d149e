// tulvan.analysis.stock.ta.performance._vagur: `percent_return`, the return of one column over
// `length` rows as a fraction, joined on the right of the table.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator PERCENT_RETURN{
    .name = "percent_return",
    .args = {column(), integer("length", 1), flag("cumulative", false)},
    .doc = session_doc({
        .title = "퍼센트 수익률 (Percent Return)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 수익률을 구할 기간(행 수). 디폴트 1",
                ":param bool cumulative: True면 첫 행부터의 누적 수익률. 디폴트 False",
                DOC_INPLACE_JOINED,
            },
        .returns = ":return pd.DataFrame: 입력 데이터프레임의 컬럼 뒤에 결과 컬럼(디폴트 \"PCTRET_1\", 1.9% 상승이면 "
                   "0.019)을 붙인 새 데이터프레임",
        .session = {DOC_IMPORT, DOC_PRICES, ">>> df = tl.percent_return(df)", ">>> df[\"PCTRET_1\"].tail(10)"},
    }),
};

}  // namespace

NB_MODULE(_vagur, m) { define<PERCENT_RETURN>(m); }
