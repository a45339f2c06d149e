// tulvan.analysis.stock.ta.moving_average._midpoint: `midpoint`, the midpoint of one column over a window.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator MIDPOINT{
    .name = "midpoint",
    .args = {columns()},
    .doc = columns_doc("Indicator: Midpoint", "설명"),
};

}  // namespace

NB_MODULE(_midpoint, m) { define<MIDPOINT>(m); }
