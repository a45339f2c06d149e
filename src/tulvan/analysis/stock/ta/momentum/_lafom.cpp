// tulvan.analysis.stock.ta.momentum._lafom: `tsi`, the true strength index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `tsi` at import from a static record of one price column, three periods, a scale, a
// drift and an offset.
constexpr const char *CLOSE[] = {"CLOSE"};

// The scalar turns the ratio of the two smoothed series into a percentage: a smoothed change of
// 0.3 against a smoothed absolute change of 0.5 gives 0.6, or 60 at the default 100.
const Indicator TSI{
    .name = "tsi",
    .args =
        {
            columns(CLOSE),
            integer("fast", 13),
            integer("slow", 25),
            integer("signal", 13),
            real("scalar", 100.0),
            integer("drift", 1),
            integer("offset", 0),
        },
    .doc = columns_doc(
        "True Strength Index (TSI)",
        "The price change smoothed twice by exponential averages, relative to its absolute value, with a signal line.",
        {
            ":param int fast: The short period,",
            ":param int slow: The long period,",
            ":param int signal: The signal period,",
            ":param float scalar: How much to magnify,",
            ":param int drift: The difference period,",
            ":param int offset: How many periods to offset the result,",
        }),
};

}  // namespace

NB_MODULE(_lafom, m) { define<TSI>(m); }
