// tulvan.analysis.stock.ta.volume._gazon: `adosc`, the accumulation/distribution (Chaikin) oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Gathers the five default columns and two periods of an oscillator built on accumulated volume,
// and exports the record to Python.
constexpr const char *HLCVO[] = {"HIGH", "LOW", "CLOSE", "VOLUME", "OPEN"};

// The result is a difference, not a ratio: a fast average of 120 and a slow one of 100 give 20,
// and it turns negative once the slow one is higher. OPEN must stay fifth, because columns are
// identified by their place in the list.
const Indicator ADOSC{
    .name = "adosc",
    .args =
        {
            columns(HLCVO),
            integer("fast", 12),
            integer("slow", 26),
        },
    .doc = joined_doc(
        "adosc",
        {
            .title = "매집/분산 오실레이터 (Accumulation/Distribution Oscillator) 또는 Chaikin 오실레이터",
            .about =
                {
                    "매집/분산 지표의 빠른 지수이동평균과 느린 지수이동평균의 차이.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량, 시가 컬럼의 이름 리스트(시가가 다섯 번째).",
                    "  디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\", \"OPEN\"]",
                    ":param int fast: 빠른 지수이동평균 기간. 디폴트 12",
                    ":param int slow: 느린 지수이동평균 기간. 디폴트 26",
                },
            .added = {"ADOSC_12_26"},
        }),
};

}  // namespace

NB_MODULE(_gazon, m) { define<ADOSC>(m); }
