/*
 * Carries one stock's book through its trading days and yields a result row for each. The update
 * loop chooses the day's order, drops it when the close sits at a price limit, and hands the day
 * to the step function. That step settles refusals first, then changes the lots, then builds the
 * row and replaces the account. Each day starts from the account and lots the day before left
 * behind, so days must come oldest first.
 */
#include "tulvan_backtest/day.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>

namespace tulvan::backtest {

// The magnitude is used, so buys and sells both give a positive cost for a positive percent. Any
// fraction costs a whole unit: 12345 at 0.015 percent is about 1.85 and is charged as 2.
std::int64_t cost_of(std::int64_t amount, double percent) {
    return ceiling(static_cast<double>(abs(amount)) * percent * 0.01);
}

namespace {

// The trade at the close: fill price, costs and the cash after it.
struct Fill {
    std::int64_t trade_price = 0, fee = 0, trade_tax = 0, cashflow = 0, cash = 0;
};

// A buy fills above the close and a sell below it: with price 1000, tick 5 and two slippage ticks,
// a buy fills at 1010 and a sell at 990. A zero quantity asks for no tick and leaves the fill
// price, costs and cashflow at 0, so cash passes through unchanged.
Fill price_trade(std::int64_t qty, std::int64_t price, std::int64_t prev_cash, const Costs &costs, Events &events) {
    Fill fill;
    if (qty > 0)
        fill.trade_price = add(price, mul(costs.slippage_tick, events.tick(price, true)));
    else if (qty < 0)
        fill.trade_price = sub(price, mul(costs.slippage_tick, events.tick(price, false)));
    const std::int64_t amount = mul(qty, fill.trade_price);
    // The two fees are rounded up separately; rounding their sum once could give a smaller total.
    fill.fee = add(cost_of(amount, costs.broker_fee_percent), cost_of(amount, costs.exchange_fee_percent));
    fill.trade_tax = qty < 0 ? cost_of(amount, costs.trade_tax_percent) : 0;
    // The amount has the sign of the quantity, so negating it makes a buy an outflow and a sell an
    // inflow. Fees and tax reduce cash either way.
    fill.cashflow = sub(sub(neg(amount), fill.fee), fill.trade_tax);
    fill.cash = add(prev_cash, fill.cashflow);
    return fill;
}

}  // namespace

Row step_day(Book &book, const DayOrder &day, std::int64_t init_cash, const Costs &costs, const std::string &symbol,
             Events &events) {
    Lots &lots = book.lots;
    const Account &account = book.account;
    const std::int64_t today = dates::day_of(day.date);

    const std::int64_t prev_position = lots.empty() ? 0 : total_qty(lots);
    // Without lots the average would be 0 divided by 0, which is NaN, so the empty holding is
    // answered here.
    const double prev_avg_price = lots.empty() ? 0.0 : historical_average(lots);
    const std::int64_t prev_cash = account.started ? account.cash : init_cash;
    const std::int64_t prev_total_value = account.started ? account.total_value : init_cash;
    const std::int64_t prev_profit = account.started ? account.profit : 0;

    std::int64_t qty = day.order;
    if (day.trade_close) {
        events.info(LIQUIDATION_LINE);
        // Replaces the day's order by the whole holding; with nothing held this is 0 and no trade
        // follows.
        qty = neg(prev_position);
    }
    // A sell larger than the holding is refused whole, not cut down.
    std::int64_t position = add(prev_position, qty);
    // With 10 held, an order of -12 would leave -2, so nothing is sold and the position stays 10.
    if (position < 0) {
        events.refused(dated_report(Refusal::NotAllowShort, symbol, today));
        qty = 0;
        position = prev_position;
    }
    Fill fill = price_trade(qty, day.price, prev_cash, costs, events);
    // Checked every day, whatever the order: cash carried in below zero refuses even a zero order.
    if (fill.cash < 0 && !day.allow_loan) {
        events.refused(dated_report(Refusal::NotAllowLoan, symbol, today));
        qty = 0;
        position = prev_position;
        // Priced again at quantity 0, so the refused trade's fees and cashflow do not reach the
        // row. The lots have not been touched yet, so there is nothing to undo there.
        fill = price_trade(qty, day.price, prev_cash, costs, events);
    }

    double avg_price = prev_avg_price;
    std::int64_t real_profit = 0, slippage = 0;
    if (qty > 0) {
        lots.push_back({day.date, qty, fill.trade_price, mul(qty, fill.trade_price), fill.fee});
        avg_price = price_average(lots);
        // The buy fee is booked as a loss on the day of the buy. The later sale therefore
        // subtracts only the purchase value, or the fee would count twice.
        real_profit = neg(fill.fee);
        slippage = abs(mul(sub(fill.trade_price, day.price), qty));
    } else if (qty < 0) {
        // This shrinks the lots, so the average must be taken after it; it is 0.0 once everything
        // is sold.
        const std::int64_t buy_value = sell_first_in(lots, qty);
        avg_price = price_average(lots);
        // Cashflow is already net of fee and tax: 9880 received for shares bought at 9000 realizes
        // 880.
        real_profit = sub(fill.cashflow, buy_value);
        slippage = abs(mul(sub(day.price, fill.trade_price), qty));
    }
    sort_by_date(lots);

    Row row{};
    row.date = day.date;
    row.price = day.price;
    // Keeps the order as passed in, while qty holds what was executed; a refusal or a liquidation
    // can make them differ.
    row.order = day.order;
    row.qty = qty;
    row.trade_price = fill.trade_price;
    row.fee = fill.fee;
    row.trade_tax = fill.trade_tax;
    row.slippage = slippage;
    row.real_profit = real_profit;
    row.cashflow = fill.cashflow;
    row.cash = fill.cash;
    row.position = position;
    row.avg_price = avg_price;
    row.hist_value = truncate(static_cast<double>(position) * avg_price);
    row.stock_value = mul(position, day.price);
    row.unreal_profit = sub(row.stock_value, row.hist_value);
    row.total_value = add(row.cash, row.stock_value);
    // Adds the day's change in total value to the running profit. On the first row the change is
    // measured from the initial cash.
    row.profit = add(prev_profit, sub(row.total_value, prev_total_value));
    // The first row's mark is the initial cash, whatever the day ended at.
    row.highwatermark = account.started ? std::max(account.highwatermark, row.total_value) : init_cash;
    row.drawdown = sub(row.highwatermark, row.total_value);

    // Must come after the row is complete, since the account read above is a reference to this
    // same object.
    book.account = {true, row.cash, row.total_value, row.profit, row.highwatermark};
    events.info(closing_line(today, symbol, prev_position, day.order, qty, position));
    return row;
}

// Values are compared exactly, and NaN equals none of them, so it falls through to no limit.
Limit limit_of(double chg_type) {
    if (chg_type == 1 || chg_type == 6) return Limit::Upper;
    if (chg_type == 4 || chg_type == 8) return Limit::Lower;
    return Limit::None;
}

void run_update(Book &book, std::span<const PriceDay> days, const UpdateOrder &update, const Costs &costs,
                const std::string &symbol, Events &events, std::vector<Row> &rows) {
    // no day is the target day (the stock did not trade on it): the order would be lost without a word
    const auto on_target = [&](const PriceDay &day) { return dates::day_of(day.date) == update.target_day; };
    // A zero order loses nothing and is not reported. After the report the days still run, each
    // with order 0.
    if (update.order != 0 && std::none_of(days.begin(), days.end(), on_target))
        events.refused(dated_report(Refusal::NotTradingDay, symbol, update.target_day));
    for (std::size_t i = 0; i < days.size(); ++i) {
        const PriceDay &day = days[i];
        const std::int64_t date = dates::day_of(day.date);
        std::int64_t order = date == update.target_day ? update.order : 0;
        if (day.limit == Limit::Upper && order > 0) {
            events.refused(dated_report(Refusal::UpperLimit, symbol, update.target_day));
            // Only the order is dropped: the day still runs and gets its row, which then shows
            // order 0.
            order = 0;
        } else if (day.limit == Limit::Lower && order < 0) {
            events.refused(dated_report(Refusal::LowerLimit, symbol, update.target_day));
            order = 0;
        }
        // Liquidation falls on the last day of the span, whatever the target day is.
        const bool trade_close = update.trade_close && i + 1 == days.size();
        rows.push_back(step_day(book,
                                {dates::midnight(date), order, day.price, trade_close, update.allow_loan},
                                update.init_cash,
                                costs,
                                symbol,
                                events));
    }
}

}  // namespace tulvan::backtest
