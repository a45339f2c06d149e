// tulvan.analysis.stock.ta.moving_average._nabir: `ohlc4`, the average of open, high, low and close.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator OHLC4{
    .name = "ohlc4",
    .args = {columns()},
    .doc = columns_doc("Indicator: OHLC4", "설명"),
};

}  // namespace

NB_MODULE(_nabir, m) { define<OHLC4>(m); }
