// tulvan.analysis.stock.ta.moving_average._sifom: `hma`, Hull moving average.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `hma` by its default column and an offset, and registers it when Python loads the
// module.
constexpr const char *CLOSE[] = {"CLOSE"};

// In Hull's formula a length of 16 combines averages over 8 and 16 rows, then smooths the result
// over 4.
const Indicator HMA{
    .name = "hma",
    .args = {columns(CLOSE), integer("offset", 0)},
    .doc = columns_doc("Hull Moving Average (HMA)",
                       "Weighted moving averages of two lengths combined so that the average follows prices closely.",
                       {":param int offset: How many periods to offset the result,"}),
};

}  // namespace

NB_MODULE(_sifom, m) { define<HMA>(m); }
