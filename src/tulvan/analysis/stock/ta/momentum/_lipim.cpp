// tulvan.analysis.stock.ta.momentum._lipim: `mom`, momentum.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `mom` at import from a static record of one price column and an offset.
constexpr const char *CLOSE[] = {"CLOSE"};

// The offset moves the result and is not the distance between the two compared prices, which has
// no argument here.
const Indicator MOM{
    .name = "mom",
    .args =
        {
            columns(CLOSE),
            integer("offset", 0),
        },
    .doc = columns_doc("Momentum (MOM)", "The difference between the price and the price a number of periods earlier.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_lipim, m) { define<MOM>(m); }
