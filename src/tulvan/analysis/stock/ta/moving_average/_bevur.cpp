// tulvan.analysis.stock.ta.moving_average._bevur: `hlc3`, the typical price of high, low and close.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator HLC3{
    .name = "hlc3",
    .args = {columns()},
    .doc = columns_doc("Indicator: HLC3", "설명"),
};

}  // namespace

NB_MODULE(_bevur, m) { define<HLC3>(m); }
