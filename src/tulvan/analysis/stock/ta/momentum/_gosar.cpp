// tulvan.analysis.stock.ta.momentum._gosar: `rsx`, the relative strength xtra.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `rsx` at import from a static record that takes its column as a list of one name, plus
// two integer settings.
constexpr const char *CLOSE[] = {"CLOSE"};

// There is no length argument here, unlike an index with an adjustable window; drift and offset
// are the only numbers listed.
const Indicator RSX{
    .name = "rsx",
    .args =
        {
            columns(CLOSE),
            integer("drift", 1),
            integer("offset", 0),
        },
    .doc =
        columns_doc("Relative Strength Xtra (rsx)", "A smoothed relative strength index, with less noise and less lag.",
                    {
                        ":param int drift: The difference period,",
                        ":param int offset: How many periods to offset the result,",
                    }),
};

}  // namespace

NB_MODULE(_gosar, m) { define<RSX>(m); }
