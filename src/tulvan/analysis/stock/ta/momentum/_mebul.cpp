// tulvan.analysis.stock.ta.momentum._mebul: `apo`, the absolute price oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `apo` at import from a static record of one price column, two periods and an offset.
constexpr const char *CLOSE[] = {"CLOSE"};

// The result is a plain difference in price units, not a percentage: a fast average of 105 and a
// slow one of 103 give 2.
const Indicator APO{
    .name = "apo",
    .args =
        {
            columns(CLOSE),
            integer("fast", 12),
            integer("slow", 26),
            integer("offset", 0),
        },
    .doc = columns_doc("Absolute Price Oscillator (APO)",
                       "The difference between a fast and a slow moving average of the price.",
                       {
                           ":param int fast: The short period,",
                           ":param int slow: The long period,",
                           ":param int offset: How many periods to offset the result,",
                       }),
};

}  // namespace

NB_MODULE(_mebul, m) { define<APO>(m); }
