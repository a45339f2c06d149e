// tulvan.analysis.stock.ta.moving_average._galel: `midprice`, the midpoint of high and low over a window.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator MIDPRICE{
    .name = "midprice",
    .args = {columns()},
    .doc = columns_doc("Indicator: Midprice", "설명"),
};

}  // namespace

NB_MODULE(_galel, m) { define<MIDPRICE>(m); }
