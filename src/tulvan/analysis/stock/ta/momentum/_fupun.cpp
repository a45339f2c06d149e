// tulvan.analysis.stock.ta.momentum._fupun: `rsi`, the relative strength index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `rsi` at import from a static record that pairs its argument list with a Korean
// docstring. The numeric defaults are written out again in the docstring, so both places must
// change together: the length 14 also stands in its parameter line and in the column name RSI_14.
const Indicator RSI{
    .name = "rsi",
    .args =
        {
            column(),
            integer("length", 14),
            real("scalar", 100.0),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "rsi",
        {
            .title = "상대강도지수(RSI: Relative Strength Index)",
            .about =
                {
                    "일정 기간 가격이 오른 폭과 내린 폭을 평균해, 상승의 상대적인 세기를 0에서 100 사이의 값으로",
                    "나타낸다. 흔히 70 이상을 과매수, 30 이하를 과매도로 본다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int length: 상승폭과 하락폭을 평균하는 기간. 디폴트 14",
                    ":param float scalar: 결과에 곱하는 배수. 디폴트 100.0",
                    ":param int drift: 가격 차이를 구하는 간격. 디폴트 1",
                },
            .added = {"RSI_14"},
            .ten_rows = true,
        }),
};

}  // namespace

// The first name must equal the extension's module name, or Python finds no init function to call.
NB_MODULE(_fupun, m) { define<RSI>(m); }
