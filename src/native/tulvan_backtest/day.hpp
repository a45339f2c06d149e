// One trading day of one stock at the close, and the days of one update.
//
// The state a run carries from day to day is a Book: the account as the last
// result row left it and the open lots. A day executes or refuses one signed
// order, prices it (slippage, fees, tax), keeps the lots first in, first out
// and yields one result row. What the day tells its user (the refusals, the
// liquidation notice, the closing line) and the price tick it needs go through
// Events, in the order they happen.
#pragma once

#include "tulvan_backtest/lots.hpp"
#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/reports.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tulvan::backtest {

struct Costs {
    double broker_fee_percent;    // percent of the trade amount
    double exchange_fee_percent;
    double trade_tax_percent;     // on sells only
    std::int64_t slippage_tick;   // price ticks the fill moves against the trader
};

// math.ceil(|amount| x percent x 0.01), multiplied in exactly this order.
std::int64_t cost_of(std::int64_t amount, double percent);

// One result row (the SYMBOL column aside).
struct Row {
    std::int64_t date;  // ns
    std::int64_t price, order, qty, trade_price, fee, trade_tax, slippage, cashflow, cash, position;
    double avg_price;
    std::int64_t hist_value, stock_value, total_value, real_profit, unreal_profit, profit, highwatermark, drawdown;
};

// The initial cash a result table was started from, read off its first row:
// that day's CASH less its own CASHFLOW (the first day starts from the initial
// cash), whole or real (see minus).
template <typename Amount>
Amount initial_cash(Amount first_cash, Amount first_cashflow) {
    return minus(first_cash, first_cashflow);
}

// What the next day reads of the result table: its last row, if any.
struct Account {
    bool started = false;  // the result table has rows
    std::int64_t cash = 0, total_value = 0, profit = 0, highwatermark = 0;
};

struct Book {
    Account account;
    Lots lots;
};

class Events {
public:
    virtual ~Events() = default;
    // The price step at `price`, upward for a buy, downward for a sell.
    virtual std::int64_t tick(std::int64_t price, bool up) = 0;
    virtual void info(std::u16string_view line) = 0;
    virtual void refused(const Report &report) = 0;
};

struct DayOrder {
    std::int64_t date;  // ns
    std::int64_t order;
    std::int64_t price;
    bool trade_close;   // sell the whole holding, ignoring the order
    bool allow_loan;
};

// One day: updates the book and returns the day's row. `init_cash` counts only
// while the result table has no rows.
Row step_day(Book &book, const DayOrder &day, std::int64_t init_cash, const Costs &costs, const std::string &symbol,
             Events &events);

// The close of one trading day as an update reads it.
enum class Limit : std::uint8_t { None, Upper, Lower };
Limit limit_of(double chg_type);  // 1 and 6 upper, 4 and 8 lower

struct PriceDay {
    std::int64_t date;  // ns
    std::int64_t price;
    Limit limit;
};

// The days of one update, oldest first: the order on the target day only (a
// buy refused on an upper-limit close, a sell on a lower-limit one, reported
// with the target day), order 0 on the days filled in before it, and the last
// day the liquidation when `trade_close` is set. Appends one row per day. An
// order no day applies (none is the target day) is reported first, with the
// target day.
struct UpdateOrder {
    std::int64_t target_day;
    std::int64_t order;
    bool trade_close;
    bool allow_loan;
    std::int64_t init_cash;
};
void run_update(Book &book, std::span<const PriceDay> days, const UpdateOrder &update, const Costs &costs,
                const std::string &symbol, Events &events, std::vector<Row> &rows);

}  // namespace tulvan::backtest
