// tulvan.analysis.stock.ta.performance._sesur: `log_return`, the logarithmic return of one
// column over `length` rows, joined on the right of the table.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator LOG_RETURN{
    .name = "log_return",
    .args = {column(), integer("length", 1), flag("cumulative", false)},
    .doc = session_doc({
        .title = "로그 수익률 (Log Return)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 수익률을 구할 기간(행 수). 디폴트 1",
                ":param bool cumulative: True면 첫 행부터의 누적 수익률. 디폴트 False",
                DOC_INPLACE_JOINED,
            },
        .returns =
            ":return pd.DataFrame: 입력 데이터프레임의 컬럼 뒤에 결과 컬럼(디폴트 \"LOGRET_1\")을 붙인 새 데이터프레임",
        .session = {DOC_IMPORT, DOC_PRICES, ">>> df = tl.log_return(df)", ">>> df[\"LOGRET_1\"].tail(10)"},
    }),
};

}  // namespace

NB_MODULE(_sesur, m) { define<LOG_RETURN>(m); }
