// tulvan.analysis.stock.ta.momentum._ruzol: `pgo`, the pretty good oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `pgo` at import from a static record of three price columns and an offset.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// High and low are needed for the true range: a close 6 above its average with a range of 3 gives
// 2.
const Indicator PGO{
    .name = "pgo",
    .args =
        {
            columns(HLC),
            integer("offset", 0),
        },
    .doc = columns_doc("Pretty Good Oscillator (PGO)",
                       "The distance of the close from its simple moving average, in units of the average true range.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_ruzol, m) { define<PGO>(m); }
