// tulvan.analysis.stock.ta.moving_average._rotel: `kama`, Kaufman's adaptive moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `kama` with its three smoothing settings and an offset, then registers it as a Python
// function on module load.
constexpr const char *CLOSE[] = {"CLOSE"};

// In the standard formula fast 2 and slow 30 set the limits 2/3 and 2/31; the efficiency ratio
// picks a point between them, which is then squared.
const Indicator KAMA{
    .name = "kama",
    .args =
        {
            columns(CLOSE),
            integer("fast", 2),
            integer("slow", 30),
            integer("drift", 1),
            integer("offset", 0),
        },
    .doc = columns_doc(
        "Kaufman's Adaptive Moving Average (KAMA)",
        "An exponential moving average whose smoothing follows the market's efficiency: quick in a trend, slow in noise.",
        {
            ":param int fast: Fast MA period,",
            ":param int slow: Slow MA period,",
            ":param int drift: The difference period,",
            ":param int offset: How many periods to offset the result,",
        }),
};

}  // namespace

NB_MODULE(_rotel, m) { define<KAMA>(m); }
