// tulvan.analysis.stock.ta.trend._vortex: `vortex`, the two vortex lines.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `vortex` over high, low and close and registers it on load; the result is one column
// for each direction.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// A high of 105 after a low of 100 adds 5 to the upward sum, and a low of 101 after a high of 104
// adds 3 to the downward one, so the upward line is ahead.
const Indicator VORTEX{
    .name = "vortex",
    .args =
        {
            columns(HLC),
            integer("length", 14),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "vortex",
        {
            .title = "Vortex 추세 지표",
            .about =
                {
                    "오늘의 고가와 전날 저가, 오늘의 저가와 전날 고가의 거리를 실제 범위로 나눠 상승 추세(VTXP)와",
                    "하락 추세(VTXM)의 세기를 나타낸다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 합을 구하는 기간. 디폴트 14",
                    ":param int drift: 가격 차이를 구하는 간격. 디폴트 1",
                },
            .added = {"VTXP_14", "VTXM_14"},
        }),
};

}  // namespace

NB_MODULE(_vortex, m) { define<VORTEX>(m); }
