// tulvan.analysis.stock.ta.volatility._aberration: `aberration`, bands one average true range around the typical price.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a three-price band indicator as data, a column list, two periods and a doc, which
// NB_MODULE turns into a Python function.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The two periods are independent: length smooths the centre line and atr_length the band
// distance. With a centre of 100 and an average range of 2 the lines lie at 102 and 98. The names
// under added spell out 5 and 15, so they change with the defaults.
const Indicator ABERRATION{
    .name = "aberration",
    .args =
        {
            columns(HLC),
            integer("length", 5),
            integer("atr_length", 15),
        },
    .doc = joined_doc(
        "aberration",
        {
            .title = "Keltner Channels과 유사한 변동성 지표",
            .about =
                {
                    "전형가격(고가, 저가, 종가의 평균)의 이동평균을 중심선(ZG)으로 하고, 평균 진폭(ATR)만큼",
                    "위아래에 상단선(SG)과 하단선(XG)을 둔다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 중심선의 이동평균 기간. 디폴트 5",
                    ":param int atr_length: ATR의 기간. 디폴트 15",
                },
            .added = {"ABER_ZG_5_15", "ABER_SG_5_15", "ABER_XG_5_15", "ABER_ATR_5_15"},
            .start = "20230101",
            .end = "20230630",
        }),
};

}  // namespace

// ABERRATION is a template argument, so the module is tied to its record at compile time.
NB_MODULE(_aberration, m) { define<ABERRATION>(m); }
