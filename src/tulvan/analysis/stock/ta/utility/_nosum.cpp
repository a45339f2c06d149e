// tulvan.analysis.stock.ta.utility._nosum: `above_value`, whether a column is at or above a
// fixed value, written into the table as a flag column (the library's comparison with asint=False).

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator ABOVE_VALUE{
    .name = "above_value",
    .args = {required_column("column"), value(), out_column("out_column", "ABOVE")},
    .shape = Shape::Out,
    .doc = session_doc({
        .title = "시계열 값이 기준 설정값 이상이면 True, 미만이면 False를 반환하는 함수",
        .params =
            {
                DOC_DF,
                ":param str column: 시계열 컬럼의 이름",
                ":param float value: 기준 설정값",
                ":param str out_column: 결과 컬럼의 이름. 디폴트 \"ABOVE\"",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: 결과 컬럼이 추가된 데이터프레임",
        .session =
            {
                ">>> import pandas as pd",
                DOC_IMPORT,
                ">>> df = pd.DataFrame({\"A\": [0, 1, 2, 3, 2, 1, 0]})",
                ">>> tl.above_value(df, \"A\", 1)[\"ABOVE\"].tolist()",
                "[False, True, True, True, True, True, False]",
            },
    }),
    .fixed = {{"asint", false}},
};

}  // namespace

NB_MODULE(_nosum, m) { define<ABOVE_VALUE>(m); }
