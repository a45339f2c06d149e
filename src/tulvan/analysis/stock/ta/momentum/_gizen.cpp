// tulvan.analysis.stock.ta.momentum._gizen: `stoch`, the stochastic oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `stoch` at import from a static record of three price columns, three periods and a
// Korean docstring. The column order is the one the docstring gives as default: high, low, close.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The numbers in the column names follow the order k, d, smooth_k, so 14, 3 and 3 give
// STOCHk_14_3_3. They are literals and must be edited along with the defaults.
const Indicator STOCH{
    .name = "stoch",
    .args =
        {
            columns(HLC),
            integer("k", 14),
            integer("d", 3),
            integer("smooth_k", 3),
        },
    .doc = joined_doc(
        "stoch",
        {
            .title = "스토케스틱 오실레이터 (Stochastic Oscillator)",
            .about =
                {
                    "최근 k 기간의 최고가와 최저가 사이에서 종가가 놓인 위치를 0에서 100 사이의 값으로 나타낸다.",
                    "그 값을 smooth_k 기간 평균한 것이 k 선, k 선을 다시 d 기간 평균한 것이 d 선이다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int k: 최고가와 최저가를 찾는 기간. 디폴트 14",
                    ":param int d: d 선의 이동평균 기간. 디폴트 3",
                    ":param int smooth_k: k 선의 이동평균 기간. 디폴트 3",
                },
            .added = {"STOCHk_14_3_3", "STOCHd_14_3_3"},
            .ten_rows = true,
        }),
};

}  // namespace

NB_MODULE(_gizen, m) { define<STOCH>(m); }
