// tulvan.analysis.stock.ta.moving_average._ralun: `hwma`, the Holt-Winter moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

constexpr const char *CLOSE_TWICE[] = {"CLOSE", "CLOSE"};

// The library takes one series; in the place of a second one it expects its
// smoothing factor and fails on a series, so only the first listed column is
// handed on (the default list names "CLOSE" twice, as it always has).
const Indicator HWMA{
    .name = "hwma",
    .args = {first_column_only(columns(CLOSE_TWICE))},
    .doc = columns_doc(
        "HWMA (Holt-Winter Moving Average)",
        "Holt-Winter triple exponential smoothing of the first listed column; the other names are not used."),
};

}  // namespace

NB_MODULE(_ralun, m) { define<HWMA>(m); }
