// tulvan.analysis.stock.ta.moving_average._fuzun: `alma`, Arnaud Legoux moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `alma` at import from a static record of one price column and an offset.
constexpr const char *CLOSE[] = {"CLOSE"};

// Neither the window nor the shape of the Gaussian weights is in the argument list, so it cannot
// tune them.
const Indicator ALMA{
    .name = "alma",
    .args = {columns(CLOSE), integer("offset", 0)},
    .doc = columns_doc(
        "Arnaud Legoux Moving Average (ALMA)",
        "A moving average with Gaussian weights placed near the end of the window: smooth, with little lag.",
        {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_fuzun, m) { define<ALMA>(m); }
