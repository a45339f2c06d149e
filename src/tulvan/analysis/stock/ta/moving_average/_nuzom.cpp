// tulvan.analysis.stock.ta.moving_average._nuzom: `linreg`, linear regression moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Builds the constant descriptor for `linreg` and registers it as a Python function when the
// module loads.
constexpr const char *CLOSE[] = {"CLOSE"};

// A window of 1, 2, 6 has mean 3 and slope 2.5, so its line ends at 5.5.
const Indicator LINREG{
    .name = "linreg",
    .args = {columns(CLOSE), integer("offset", 0)},
    .doc = columns_doc("Linear Regression Moving Average (linreg)",
                       "The end point of a least-squares line fitted to each moving window.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_nuzom, m) { define<LINREG>(m); }
