// The buy lots of one stock (the position table), first in, first out.
#pragma once

#include <cstdint>
#include <vector>

namespace tulvan::backtest {

struct Lot {
    std::int64_t date;         // time stamp of the buy (ns)
    std::int64_t qty;          // shares still held
    std::int64_t trade_price;  // fill price
    std::int64_t hist_value;   // purchase value of the shares still held
    std::int64_t fee;          // the buy's fee attributed to those shares
    bool live = true;          // NOT_DELETE
    // Row of the table the lot was read from (its stock code is kept from
    // there); -1 for a lot made by the backtest.
    std::int64_t origin = -1;
};

using Lots = std::vector<Lot>;

std::int64_t total_qty(const Lots &lots);
// Sum of HIST_VALUE over sum of QTY: the holding's average historical price.
double historical_average(const Lots &lots);
// Sum of QTY x TRADE_PRICE over sum of QTY; 0.0 without lots.
double price_average(const Lots &lots);

// Sells -qty shares (qty < 0) from the oldest lot on, in table order: a lot
// partly sold keeps its rest with its value and fee scaled down; lots sold out
// are dropped (with any lot already marked dead). The lots must cover the sale.
// Returns the historical cost of the shares sold.
std::int64_t sell_first_in(Lots &lots, std::int64_t qty);

// Oldest first; lots of one date keep their order.
void sort_by_date(Lots &lots);

// A share consolidation of `ratio` old shares into one: the lots it creates
// and the unmerged old shares left over, in new shares.
struct Consolidation {
    Lots lots;
    double remainder;
};
Consolidation consolidate(const Lots &lots, std::int64_t ratio);

}  // namespace tulvan::backtest
