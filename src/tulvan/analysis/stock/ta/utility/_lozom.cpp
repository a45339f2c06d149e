// tulvan.analysis.stock.ta.utility._lozom: `below_value`, whether a column is at or below a
// fixed value, written into the table as a flag column (the library's comparison with asint=False).

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator BELOW_VALUE{
    .name = "below_value",
    .args = {required_column("column"), value(), out_column("out_column", "BELOW")},
    .shape = Shape::Out,
    .doc = session_doc({
        .title = "시계열 값이 기준 설정값 이하이면 True, 초과면 False를 반환하는 함수",
        .params =
            {
                DOC_DF,
                ":param str column: 시계열 컬럼의 이름",
                ":param float value: 기준 설정값",
                ":param str out_column: 결과 컬럼의 이름. 디폴트 \"BELOW\"",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: 결과 컬럼이 추가된 데이터프레임",
        .session =
            {
                ">>> import pandas as pd",
                DOC_IMPORT,
                ">>> df = pd.DataFrame({\"A\": [0, 1, 2, 3, 2, 1, 0]})",
                ">>> tl.below_value(df, \"A\", 1)[\"BELOW\"].tolist()",
                "[True, True, False, False, False, True, True]",
            },
    }),
    .fixed = {{"asint", false}},
};

}  // namespace

NB_MODULE(_lozom, m) { define<BELOW_VALUE>(m); }
