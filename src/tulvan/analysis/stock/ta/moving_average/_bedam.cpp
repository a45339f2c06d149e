// tulvan.analysis.stock.ta.moving_average._bedam: `hl2`, the midpoint of high and low.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator HL2{
    .name = "hl2",
    .args = {columns()},
    .doc = columns_doc("Indicator: HL2", "설명"),
};

}  // namespace

NB_MODULE(_bedam, m) { define<HL2>(m); }
