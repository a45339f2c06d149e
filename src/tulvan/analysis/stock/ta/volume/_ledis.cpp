// tulvan.analysis.stock.ta.volume._ledis: `ad`, the accumulation/distribution line.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a running total of weighted volume over five default columns, and exports it as a
// Python function.
constexpr const char *HLCVO[] = {"HIGH", "LOW", "CLOSE", "VOLUME", "OPEN"};

// Having an open changes the weight. With high 12, low 8, open 10, close 11 and volume 100, the
// row adds (11 - 10) / 4 * 100 = 25.
const Indicator AD{
    .name = "ad",
    .args =
        {
            columns(HLCVO),
        },
    .doc = joined_doc(
        "ad",
        {
            .title = "매집/분산 지표 (Accumulation/Distribution)",
            .about =
                {
                    "그날의 가격 폭에서 종가가 시가보다 얼마나 올랐는지(시가가 없으면 종가가 폭의 어디에 있는지)로",
                    "거래량에 가중치를 주어 누적한다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량, 시가 컬럼의 이름 리스트(시가가 다섯 번째).",
                    "  디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\", \"OPEN\"]",
                },
            .added = {"ADo"},
        }),
};

}  // namespace

NB_MODULE(_ledis, m) { define<AD>(m); }
