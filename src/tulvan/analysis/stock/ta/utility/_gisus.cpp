// tulvan.analysis.stock.ta.utility._gisus: `cross_value`, the rows where a column crosses a
// fixed level, upwards and downwards, written into the table as two flag columns (pandas alone).

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a two-output indicator: one input column is compared with a fixed level, and the rows
// where it moves from one side to the other are flagged, with NB_MODULE exposing the record to
// Python. Sitting on the level counts as the earlier side in both directions. In the doc's column
// 0, 1, 2, 3, 2, 1, 0, 0 with level 1, row 2 is the upward cross (2 after 1) and row 6 the
// downward one (0 after 1); row 7 is neither.
const Indicator CROSS_VALUE{
    .name = "cross_value",
    .args =
        {
            required_column("column"),
            value(),
            out_column("out_column_up", "CROSS_UP"),
            out_column("out_column_down", "CROSS_DOWN"),
        },
    .shape = Shape::Crossing,
    .doc = session_doc({
        .title = "시그널이 설정값을 교차하는 지점을 찾아내는 함수",
        .description = "시그널이 설정값보다 크고 바로 앞 행에서는 설정값 이하였던 행이 상향 교차, 설정값보다 작고 "
                       "바로 앞 행에서는 설정값 이상이었던 행이 하향 교차다. 첫 행, 값이 빠진(NaN) 행과 그 다음 행은 "
                       "교차가 아니다.",
        .params =
            {
                DOC_DF,
                ":param str column: 시그널 컬럼의 이름",
                ":param float value: 기준 설정값",
                ":param str out_column_up: 상향 교차한 행이 True인 결과 컬럼의 이름. 디폴트 \"CROSS_UP\"",
                ":param str out_column_down: 하향 교차한 행이 True인 결과 컬럼의 이름. 디폴트 \"CROSS_DOWN\"",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: 두 결과 컬럼이 추가된 데이터프레임",
        .session =
            {
                ">>> import pandas as pd",
                DOC_IMPORT,
                ">>> df = pd.DataFrame({\"A\": [0, 1, 2, 3, 2, 1, 0, 0]})",
                ">>> df = tl.cross_value(df, \"A\", 1)",
            },
    }),
};

}  // namespace

// The first macro argument must match the extension's file name, because Python looks up the init
// function by it.
NB_MODULE(_gisus, m) { define<CROSS_VALUE>(m); }
