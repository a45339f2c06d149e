// tulvan.analysis.stock.ta.moving_average._zisen: `wcp`, weighted closing price.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `wcp` over three price columns and registers it on load; the close must stay last,
// since it alone counts twice.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// High 12, low 8 and close 11 give (12 + 8 + 22) / 4 = 10.5.
const Indicator WCP{
    .name = "wcp",
    .args = {columns(HLC), integer("offset", 0)},
    .doc = columns_doc("Weighted Closing Price (WCP)",
                       "The close counted twice beside the high and the low: (high + low + 2 * close) / 4.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_zisen, m) { define<WCP>(m); }
