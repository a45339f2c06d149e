// tulvan.analysis.stock.ta.momentum._famir: `uo`, the ultimate oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Keeps the name, arguments and docstring of `uo` in one static record and registers it through
// define at import.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// No period is in the argument list, so the three lengths the docstring speaks of cannot be set
// through it; drift and offset can.
const Indicator UO{
    .name = "uo",
    .args =
        {
            columns(HLC),
            integer("drift", 1),
            integer("offset", 0),
        },
    .doc = columns_doc("Ultimate Oscillator (UO)",
                       "A weighted average of the buying pressure over three periods of different lengths.",
                       {
                           ":param int drift: The difference period,",
                           ":param int offset: How many periods to offset the result,",
                       }),
};

}  // namespace

NB_MODULE(_famir, m) { define<UO>(m); }
