// tulvan.analysis.stock.ta.candle._fezom: `ha`, Heikin-Ashi candles.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `ha` in one static record of name, column arguments and docstring, which the module
// body hands to define when Python imports the extension.
constexpr const char *OHLC[] = {"OPEN", "HIGH", "LOW", "CLOSE"};

const Indicator HA{
    .name = "ha",
    .args = {columns(OHLC)},
    .doc = columns_doc(
        "Heikin Ashi Candles (HA)",
        "Candles redrawn from averaged open, high, low and close prices, which smooth out noise and show the trend."),
};

}  // namespace

NB_MODULE(_fezom, m) { define<HA>(m); }
