// tulvan.analysis.stock.ta.volume._nezel: `pvr`, the price-volume rank.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a four-way classification of each row from its price and volume changes, and exports
// it to Python.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// No change counts as a rise, so a row equal to the one before ranks 1. Price going from 10 to 11
// while volume drops from 500 to 400 ranks 2.
const Indicator PVR{
    .name = "pvr",
    .args =
        {
            columns(CV),
        },
    .doc = joined_doc(
        "pvr",
        {
            .title = "가격 거래량 순위 (Price Volume Rank) 지표",
            .about =
                {
                    "가격과 거래량이 전일보다 오르거나 내린 조합을 1에서 4까지의 순위로 나타낸다: 가격과 거래량이",
                    "모두 오르면(같아도) 1, 가격만 오르면 2, 거래량만 오르면 3, 둘 다 내리면 4.",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                },
            .added = {"PVR"},
        }),
};

}  // namespace

NB_MODULE(_nezel, m) { define<PVR>(m); }
