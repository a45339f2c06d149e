// tulvan.analysis.stock.ta.trend._metun: `qstick`, the moving average of the candle bodies.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `qstick` over the open and close columns and registers it on load. The order of the
// names matters: swapping them would turn the sign of the result.
constexpr const char *OC[] = {"OPEN", "CLOSE"};

// Bodies of +2 and -1 have a simple average of 0.5. The typing entry goes with the Literal
// annotation on ma, and the default "sma" must remain one of its choices.
const Indicator QSTICK{
    .name = "qstick",
    .args =
        {
            columns(OC),
            integer("length", 10),
            literal("ma", "Literal['sma', 'dema', 'ema', 'hma', 'rma']", "sma"),
        },
    .doc = joined_doc(
        "qstick",
        {
            .title = "Q Stick 지표",
            .about =
                {
                    "종가에서 시가를 뺀 값(캔들의 몸통)의 이동평균. 양수면 종가가 시가보다 높은 날이 우세하다.",
                },
            .params =
                {
                    ":param list[str] columns: 시가, 종가 컬럼의 이름 리스트. 디폴트 [\"OPEN\", \"CLOSE\"]",
                    ":param int length: 이동평균의 기간. 디폴트 10",
                    ":param Literal['sma', 'dema', 'ema', 'hma', 'rma'] ma: 이동평균의 종류. 디폴트 \"sma\"",
                },
            .added = {"QS_10"},
        }),
    .typing = "Literal",
};

}  // namespace

NB_MODULE(_metun, m) { define<QSTICK>(m); }
