// tulvan.analysis.stock.ta.momentum._taves: `fisher`, the Fisher transform.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `fisher` at import from a static record of two price columns, two periods and an
// offset.
constexpr const char *HL[] = {"HIGH", "LOW"};

// The close is not among the columns, so the price placed in its recent range has to come from
// high and low.
const Indicator FISHER{
    .name = "fisher",
    .args =
        {
            columns(HL),
            integer("length", 9),
            integer("signal", 1),
            integer("offset", 0),
        },
    .doc = columns_doc(
        "Fisher Transform (FISHT)",
        "The price's place in its recent range, transformed so that turning points stand out, with a signal line.",
        {
            ":param int length: Fisher period,",
            ":param int signal: Fisher signal period,",
            ":param int offset: How many periods to offset the result,",
        }),
};

}  // namespace

NB_MODULE(_taves, m) { define<FISHER>(m); }
