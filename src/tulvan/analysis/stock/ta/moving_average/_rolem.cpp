// tulvan.analysis.stock.ta.moving_average._rolem: `ema`, exponential moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `ema` as constant data and registers it on module load; the window length is not among
// its arguments.
constexpr const char *CLOSE[] = {"CLOSE"};

// With a span of 9 the usual weight is 2 / (9 + 1) = 0.2, so a price of 110 moves an average of
// 100 to 102.
const Indicator EMA{
    .name = "ema",
    .args = {columns(CLOSE), integer("offset", 0)},
    .doc = columns_doc("Exponential Moving Average (EMA)",
                       "A moving average whose weights fall exponentially with the age of the price.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_rolem, m) { define<EMA>(m); }
