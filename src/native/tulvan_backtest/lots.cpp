/*
 * Keeps the open buys of a stock as a list whose order is the order of sale. Sums and averages
 * read the list, a sale shrinks it in place, and a consolidation builds a new list and leaves its
 * input alone. Whole-number sums and products are checked, so an overflow throws instead of
 * wrapping.
 */
#include "tulvan_backtest/lots.hpp"

#include "tulvan_backtest/numbers.hpp"

#include <algorithm>

namespace tulvan::backtest {

std::int64_t total_qty(const Lots &lots) {
    std::int64_t total = 0;
    for (const Lot &lot : lots) total = add(total, lot.qty);
    return total;
}

double historical_average(const Lots &lots) {
    std::int64_t value = 0;
    for (const Lot &lot : lots) value = add(value, lot.hist_value);
    // as the table library divides two integer sums: in floating point, 0 giving inf or nan
    return static_cast<double>(value) / static_cast<double>(total_qty(lots));
}

double price_average(const Lots &lots) {
    if (lots.empty()) return 0.0;
    std::int64_t value = 0;
    for (const Lot &lot : lots) value = add(value, mul(lot.qty, lot.trade_price));
    return static_cast<double>(value) / static_cast<double>(total_qty(lots));
}

// Selling 12 from lots of 10 at 100 and 5 at 120 uses up the first for 1000, leaving -2 to match.
// The second covers that for 240 and keeps 3 shares; the cost returned is 1240.
std::int64_t sell_first_in(Lots &lots, std::int64_t qty) {
    std::int64_t remain = qty;  // negative: shares still to match
    std::int64_t cost = 0;
    for (Lot &lot : lots) {
        const std::int64_t left = add(lot.qty, remain);
        if (left > 0) {
            // the lot covers the rest
            lot.fee = truncate(static_cast<double>(left) / static_cast<double>(lot.qty) * static_cast<double>(lot.fee));
            // Set only after the fee is scaled, because the kept fraction needs the old quantity.
            lot.qty = left;
            lot.hist_value = mul(left, lot.trade_price);
            cost = add(cost, mul(abs(remain), lot.trade_price));
            break;
        }
        lot.live = false;
        if (left == 0) {
            cost = add(cost, mul(abs(remain), lot.trade_price));
            break;
        }
        remain = left;
        cost = add(cost, mul(lot.qty, lot.trade_price));
    }
    // Lots sold out are only marked in the loop, as erasing there would invalidate its iteration.
    std::erase_if(lots, [](const Lot &lot) { return !lot.live; });
    return cost;
}

void sort_by_date(Lots &lots) {
    const auto by_date = [](const Lot &a, const Lot &b) { return a.date < b.date; };
    if (!std::is_sorted(lots.begin(), lots.end(), by_date)) std::stable_sort(lots.begin(), lots.end(), by_date);
}

// With ratio 5, lots of 7 at 100 and 4 at 120 give one new share at 500 and carry 2. Those 2 and
// the next 4 give one share at 600, and 1 old share is left, a remainder of 0.2. The ratio must be
// positive.
Consolidation consolidate(const Lots &lots, std::int64_t ratio) {
    Consolidation result{{}, 0.0};
    std::int64_t carried = 0;  // old shares not merged yet
    std::int64_t fee = 0;
    std::int64_t old_total = 0;
    for (const Lot &lot : lots) {
        old_total = add(old_total, lot.qty);
        carried = add(carried, lot.qty);
        const std::int64_t carried_with_lot = carried;
        // Fees of lots too small to complete a new share gather here and go to the lot that
        // completes one.
        fee = add(fee, lot.fee);
        if (carried >= ratio) {
            // the lot completes new shares: one new lot, dated and priced by this lot
            const std::int64_t new_qty = floor_div(carried, ratio);
            const std::int64_t price = mul(lot.trade_price, ratio);
            result.lots.push_back({lot.date, new_qty, price, mul(new_qty, price), fee, true, lot.origin});
            carried = floor_mod(carried_with_lot, ratio);
            fee = 0;
        }
    }
    result.remainder = divide(sub(old_total, mul(total_qty(result.lots), ratio)), ratio);
    return result;
}

}  // namespace tulvan::backtest
