// tulvan.analysis.stock.ta.volatility._zumen: `massi`, the mass index of the high-low range.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a range-expansion indicator over high and low, and exports it to Python as a single
// function.
constexpr const char *HL[] = {"HIGH", "LOW"};

// The slow argument is the length of the sum, not a second average's period. A steady range makes
// every ratio 1, so 25 of them sum to 25; a widening range pushes the sum above that.
const Indicator MASSI{
    .name = "massi",
    .args =
        {
            columns(HL),
            integer("fast", 9),
            integer("slow", 25),
        },
    .doc = joined_doc(
        "massi",
        {
            .title = "Mass Index (MASSI)",
            .about =
                {
                    "고가-저가 폭의 지수이동평균과 그 지수이동평균의 비율을 합산해, 추세가 바뀌기 전에 가격 폭이",
                    "넓어지는 것을 찾는다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\"]",
                    ":param int fast: 고가-저가 폭의 지수이동평균 기간. 디폴트 9",
                    ":param int slow: 비율을 합산하는 기간. 디폴트 25",
                },
            .added = {"MASSI_9_25"},
        }),
};

}  // namespace

NB_MODULE(_zumen, m) { define<MASSI>(m); }
