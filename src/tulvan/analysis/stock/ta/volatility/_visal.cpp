// tulvan.analysis.stock.ta.volatility._visal: `kc`, Keltner channels.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Defines a channel around the averaged close, with its default columns and doc, and passes the
// record to NB_MODULE for export.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The scalar multiplies the average range, not a standard deviation: a base line of 100 and an
// average range of 3 put the bands at 94 and 106. Being real, it shows as 2.0 in the output names.
const Indicator KC{
    .name = "kc",
    .args =
        {
            columns(HLC),
            integer("length", 20),
            real("scalar", 2.0),
        },
    .doc = joined_doc(
        "kc",
        {
            .title = "켈트너 채널 (Keltner Channels). 볼린저 밴드와 유사한 변동성 지표.",
            .about =
                {
                    "종가의 이동평균(기준선)에서 평균 진폭의 배수만큼 위아래로 떨어진 밴드.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 이동평균 기간. 디폴트 20",
                    ":param float scalar: 밴드 폭의 배수. 디폴트 2.0",
                },
            .added = {"KCLe_20_2.0", "KCBe_20_2.0", "KCUe_20_2.0"},
        }),
};

}  // namespace

NB_MODULE(_visal, m) { define<KC>(m); }
