// tulvan.analysis.stock.ta.moving_average._vonin: `vwma`, volume weighted moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `vwma` over a price and a volume column and registers it on load; the price name comes
// first in the list.
constexpr const char *CLOSE_VOLUME[] = {"CLOSE", "VOLUME"};

// Prices 10 and 20 with volumes 1 and 3 average to (10 + 60) / 4 = 17.5.
const Indicator VWMA{
    .name = "vwma",
    .args = {columns(CLOSE_VOLUME), integer("offset", 0)},
    .doc = columns_doc("Volume Weighted Moving Average (VWMA)",
                       "A moving average of prices weighted by their traded volume.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_vonin, m) { define<VWMA>(m); }
