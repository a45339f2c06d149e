// tulvan.analysis.stock.ta.utility._below: `below`, whether column A is at or below column B,
// written into the table as a flag column (the library's comparison with asint=False).

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator BELOW{
    .name = "below",
    .args = {required_column("column_a"), required_column("column_b"), out_column("out_column", "BELOW")},
    .shape = Shape::Out,
    .doc = session_doc({
        .title = "A 시계열 값이 B 시계열 값 이하이면 True, 초과면 False를 반환하는 함수",
        .params =
            {
                DOC_DF,
                ":param str column_a: A 시계열 컬럼의 이름",
                ":param str column_b: B 시계열 컬럼의 이름",
                ":param str out_column: 결과 컬럼의 이름. 디폴트 \"BELOW\"",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: 결과 컬럼이 추가된 데이터프레임",
        .session =
            {
                ">>> import pandas as pd",
                DOC_IMPORT,
                ">>> df = pd.DataFrame({\"A\": [0, 1, 2, 3, 2, 1, 0], \"B\": [1] * 7})",
                ">>> tl.below(df, \"A\", \"B\")[\"BELOW\"].tolist()",
                "[True, True, False, False, False, True, True]",
            },
    }),
    .fixed = {{"asint", false}},
};

}  // namespace

NB_MODULE(_below, m) { define<BELOW>(m); }
