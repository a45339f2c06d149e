// tulvan.analysis.stock.ta.moving_average._bubem: `tema`, triple exponential moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `tema` at import from a static record of one price column and an offset.
constexpr const char *CLOSE[] = {"CLOSE"};

// The averaging period is not in the argument list, so only the column and the offset can be
// chosen through it.
const Indicator TEMA{
    .name = "tema",
    .args = {columns(CLOSE), integer("offset", 0)},
    .doc = columns_doc("Triple Exponential Moving Average (TEMA)",
                       "Three exponential moving averages combined to take out most of the lag of one.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_bubem, m) { define<TEMA>(m); }
