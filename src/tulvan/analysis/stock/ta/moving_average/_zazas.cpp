// tulvan.analysis.stock.ta.moving_average._zazas: `vwap`, volume weighted average price.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `vwap` over four columns and registers it on load; a caller's own list must keep this
// order.
constexpr const char *HLCV[] = {"HIGH", "LOW", "CLOSE", "VOLUME"};

// With one row per day the result is that row's typical price: (12 + 9 + 12) / 3 = 11.
const Indicator VWAP{
    .name = "vwap",
    .args = {columns(HLCV), integer("offset", 0)},
    .doc = columns_doc(
        "Volume Weighted Average Price (VWAP)",
        "The typical price weighted by volume and accumulated within each day; the table needs dates as its row index (df.set_index(\"DATE\")).",
        {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_zazas, m) { define<VWAP>(m); }
