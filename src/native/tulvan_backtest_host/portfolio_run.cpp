/*
 * Carries a portfolio from day to day, between dictionaries that an order function may keep and
 * change. A day passes one cash figure through its orders, updates the stocks, lets align() bring
 * every stock to common dates and sum "TOTAL", then drops the dictionaries handed out before. Days
 * carried alone take the same closing path without orders. Dictionaries are built only when asked
 * for, and taking them back rebuilds the stocks only where they no longer match what is held. That
 * match walks the stocks and the result dictionary side by side, so the order of the stocks
 * counts.
 */
#include "tulvan_backtest_host/portfolio_run.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest_host/day_orders.hpp"

#include <deque>
#include <optional>
#include <vector>

namespace tulvan::backtest::host {

// Only an exact int reaches the costs as the slippage tick: a bool, a float or None is replaced by
// 0 there, while the settings keep the value as given.
PortfolioRun::PortfolioRun(const ModuleNames &names, const RunSettings &with, StockUpdate update)
    : work_{.names = names,
            .with = with,
            .costs = costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                           PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0)),
            .update = std::move(update)} {
    starting_types_.result = table_types_of(names(RunName::EMPTY_DF_RESULT), RESULT_TABLE);
    starting_types_.position = table_types_of(names(RunName::EMPTY_DF_POSITION), POSITION_TABLE);
    // Derived from the result types just read, so it has to follow them.
    starting_types_.result_written = written_types(starting_types_.result.types, RESULT_TABLE);
}

void PortfolioRun::resume(nb::handle results, nb::handle positions) {
    // A dictionary that is given is borrowed, not copied, so until a day runs hand_out() returns
    // the caller's own object; None gets a new one.
    resume_keeping(results.is_none() ? nb::dict() : nb::borrow<nb::dict>(results),
                   positions.is_none() ? nb::dict() : nb::borrow<nb::dict>(positions));
}

void PortfolioRun::resume_keeping(nb::dict results, nb::dict positions) {
    // The old stocks and "TOTAL" are moved aside so that stocks_ fills again in the order of
    // `results`. What the loop does not claim from them is dropped on return, and without a
    // "TOTAL" key the new total stays empty.
    PortfolioStocks before = std::exchange(stocks_, PortfolioStocks());
    PortfolioTotal total_before = std::exchange(total_, PortfolioTotal());
    for (const auto &[key, table] : dict_items(results)) {
        if (is_total(key)) {
            total_ = total_before.holds(table) ? std::move(total_before) : PortfolioTotal(table);
            continue;
        }
        const nb::object position = dict_entry(positions, key);
        if (std::optional<PortfolioStock> kept = before.take_kept(key, table, position))
            stocks_.add(std::move(*kept));
        else
            stocks_.add(PortfolioStock(key, PortfolioStock::AsTables{.result = table, .position = position}));
    }
    position_keys_.resume(positions, stocks_);
    // Moved from only here, after the loop and the position keys have read both dictionaries.
    handed_ = Handed{.results = std::move(results), .positions = std::move(positions)};
    dates_.forget();
}

void PortfolioRun::renew_update(StockUpdate update) { work_.update = std::move(update); }

void PortfolioRun::run_day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close,
                           std::span<const std::int64_t> days_not_run, std::span<const nb::object> restated,
                           nb::handle date_dt) {
    Today today{day, trade_close, date_dt.is_valid() ? nb::borrow(date_dt) : nb::object()};
    for (PortfolioStock &stock : stocks_) stock.begin_day();
    for (const nb::object &code : restated)
        if (const std::optional<std::size_t> found = stocks_.find(code)) stocks_[*found].lots_restated_for(day);
    const nb::list orders = day_orders(work_.names, work_.with.logger, symbols_and_orders, day);
    nb::object init_cash = total_.initial_cash(work_.names, work_.with.init_cash);
    std::int64_t cash = total_.cash(init_cash);

    // Each order is tested against the cash the earlier ones left: with 1000 at the start and a
    // first order that moves -300, the second sees 700.
    for (nb::handle pair : orders) {
        const std::vector<nb::object> order = unpack(pair, 2);
        cash = backtest::add(cash, noted(work_.names.call().name(), stock_day_note(order[0], day), [&] {
                                 return execute_order(order[0], order[1], today, cash);
                             }));
    }
    // a liquidation sells every holding, not only those ordered today
    if (nb::len(orders) == 0 || trade_close) update_every_stock(today);
    // The gap's end is the last day not run, so days 5 and 6 before day 7 give 6, and no such days
    // give none. `cash` is used only where "TOTAL" stands alone; otherwise the sum starts from
    // `init_cash`.
    align(day, days_not_run, days_not_run.empty() ? std::nullopt : std::optional(days_not_run.back()), init_cash, cash);
    handed_.reset();
    hold_for_next_day();
}

void PortfolioRun::carry_over(std::span<const std::int64_t> days_not_run) {
    for (PortfolioStock &stock : stocks_) stock.begin_day();
    nb::object init_cash = total_.initial_cash(work_.names, work_.with.init_cash);
    // The last day not run plays the day itself: for 5, 6 and 7, day 7 is aligned with 5 and 6 as
    // the days before it and 7 as the gap's end. An empty span would break both back() and the
    // size less one.
    align(days_not_run.back(),
          days_not_run.first(days_not_run.size() - 1),
          days_not_run.back(),
          init_cash,
          total_.cash(init_cash));
    handed_.reset();
    hold_for_next_day();
}

std::pair<nb::dict, nb::dict> PortfolioRun::hand_out() {
    if (!handed_) {
        nb::dict results;
        for (PortfolioStock &stock : stocks_) {
            stock.hand_out();
            results[stock.code()] = stock.result();
        }
        if (total_.present()) results[TOTAL] = total_.table(starting_types_.result);
        handed_ = Handed{.results = results, .positions = position_keys_.dictionary(stocks_)};
    }
    // These are references to the dictionaries kept in handed_, which is how as_handed() sees a
    // key the receiver added or dropped.
    return {handed_->results, handed_->positions};
}

void PortfolioRun::take_back() {
    // resume_keeping() takes its arguments by value, which keeps both dictionaries alive while it
    // replaces handed_.
    if (handed_ && !as_handed()) resume_keeping(handed_->results, handed_->positions);
}

const StockRun *PortfolioRun::lots_holder(nb::handle code, nb::handle table) const {
    const PortfolioStock *stock = stocks_.find_stock(code);
    return stock ? stock->lots_holder(table) : nullptr;
}

bool PortfolioRun::as_handed() const {
    if (nb::len(handed_->results) != stocks_.size() + (total_.present() ? 1 : 0)) return false;
    std::size_t i = 0;
    for (const auto &[key, table] : dict_items(handed_->results)) {
        // "TOTAL" does not advance `i`, so its place among the stocks is not compared.
        if (is_total(key)) {
            if (!total_.holds(table)) return false;
            continue;
        }
        // Equal lengths do not rule this out: with two stocks and "TOTAL", swapping "TOTAL" for
        // another key still leaves three entries, and the third would read past the last stock.
        if (i == stocks_.size()) return false;
        const PortfolioStock &stock = stocks_[i++];
        // Compared by identity, so an equal copy counts as replaced. A table changed in place
        // passes here and is left to the last loop.
        if (!key.is(stock.code()) || !table.is(stock.result())) return false;
    }
    if (!position_keys_.holds(handed_->positions, stocks_)) return false;
    for (const PortfolioStock &stock : stocks_)
        if (!stock.stands_as_handed()) return false;
    return true;
}

void PortfolioRun::update_every_stock(Today &today) {
    for (PortfolioStock &stock : stocks_) {
        if (stock.updated_today()) continue;
        // Unlike an ordered stock, which execute_order() gives an empty position, one without an
        // entry is an error here.
        if (!stock.has_position()) raise_key_error(stock.code());
        noted(work_.names.call().name(), stock_day_note(stock.code(), today.day), [&] {
            bool halted = false;
            try {
                stock.update(work_, stock.code(), nb::int_(0), today);
            } catch (nb::python_error &error) {
                // Only a halt is absorbed, leaving the stock for align() to carry; any other
                // Python error ends the day.
                if (!is_halt(error)) throw;
                halted = true;
            }
            // no price today, its rows at its last trading day already: nothing to sell it at, and it stays held
            if (halted && today.trade_close && stock.held_shares() > 0)
                report(work_.names,
                       work_.with.logger,
                       backtest::dated_report(backtest::Refusal::NotTradingDay, code_text(stock.code()), today.day));
        });
    }
}

std::int64_t PortfolioRun::execute_order(nb::handle code, nb::handle quantity, Today &today, std::int64_t cash) {
    nb::object order = whole_quantity(quantity);
    PortfolioStock &stock = stock_ordered(code);
    // ordered without a position entry: from an empty one
    if (!stock.has_position()) stock.give_position(work_.names(RunName::EMPTY_DF_POSITION).attr("copy")());
    // The cash an order moves is known only once its update has run, so the order is tried first
    // and undone from this snapshot if the limit refuses it.
    PortfolioStock::Snapshot before = stock.snapshot();
    stock.update(work_, code, order, today);
    std::int64_t cash_flow = stock.last_cash_flow();
    if (over_cash_limit(
            work_.names, work_.with.logger, work_.with.allow_loan, stock.code(), today.day, cash, cash_flow)) {
        stock.restore(std::move(before));
        // The refused order is replaced by one of zero shares, so the stock still gets its update
        // for the day.
        stock.update(work_, code, nb::int_(0), today);
        cash_flow = 0;
    }
    return cash_flow;
}

PortfolioStock &PortfolioRun::stock_ordered(nb::handle code) {
    // the stocks that get their position entries today, in the order they are processed
    if (const std::optional<std::size_t> found = stocks_.find(code)) {
        position_keys_.add(code);
        return stocks_[*found];
    }
    // a stock gets its entries whatever its day gives; the lots the position dictionary holds for its code, if
    // any, are its own
    const nb::object lots = position_keys_.entry(code);
    position_keys_.add(code);
    // A stock starts in C++ only without earlier lots; with them it starts as tables, around the
    // very position found. align() leaves such lots behind when it clears the stocks.
    if (holding() == Holding::InCpp && !lots.is_valid()) {
        std::unique_ptr<StockRun> run = work_.new_run(code);
        run->start(starting_types_.result, starting_types_.position);
        return stocks_.add(PortfolioStock(nb::borrow(code), PortfolioStock::InCpp{.run = std::move(run)}));
    }
    return stocks_.add(PortfolioStock(
        nb::borrow(code),
        PortfolioStock::AsTables{
            .result = work_.names(RunName::EMPTY_DF_RESULT).attr("copy")(),
            .position = lots.is_valid() ? lots : work_.names(RunName::EMPTY_DF_POSITION).attr("copy")()}));
}

void PortfolioRun::align(std::int64_t day, std::span<const std::int64_t> days_not_run,
                         std::optional<std::int64_t> gap_end, nb::handle init_cash, std::int64_t cash) {
    PortfolioDates::Day dates = dates_.align(day, days_not_run, stocks_, total_);
    if (dates.empty() || stocks_.empty()) {
        // no table has a row: the day's result dictionary holds "TOTAL" alone; the stocks' lots stay in the
        // position dictionary
        for (PortfolioStock &stock : stocks_) {
            // Each position is put with the position keys before the stocks are cleared, so a
            // later order for the same code finds its lots again.
            stock.hand_out();
            if (stock.position().is_valid()) position_keys_.keep(stock.code(), stock.position());
        }
        stocks_.clear();
        total_.cash_rows(dates.own_days(), cash);
        dates.add_cash_days();
        return;
    }
    // after days not run, what each stock's carry reads first, and the days a stock traded in the gap, to which
    // every stock is brought; else each stock is carried at once
    std::vector<PortfolioStock::Carry> carries(stocks_.size());
    // All stocks are read before any is carried, because a day only one of them traded becomes a
    // date for the others too. If one traded on day 6 while another was halted, both are brought
    // to 6.
    if (gap_end) {
        std::vector<std::int64_t> traded;
        for (std::size_t i = 0; i < stocks_.size(); ++i)
            carries[i] = noted(work_.names.call().name(), stock_day_note(stocks_[i].code(), day), [&] {
                return stocks_[i].read_for_carry(work_, dates, *gap_end, traded);
            });
        dates.add_traded(std::move(traded));
    }
    // A deque leaves its earlier elements in place as later stocks append, so references to them
    // hold until the sum.
    std::deque<std::vector<Row>> read;  // the rows of the stocks held as tables
    std::vector<backtest::DatedRows> brought;
    brought.reserve(stocks_.size());
    for (std::size_t i = 0; i < stocks_.size(); ++i)
        brought.push_back(noted(work_.names.call().name(), stock_day_note(stocks_[i].code(), day), [&] {
            return stocks_[i].carry(work_, dates, carries[i], read);
        }));
    // Summed last, since the rows of "TOTAL" that can be kept are settled only once every stock is
    // brought. The initial cash is checked here, so the cash-only path above never reaches that
    // check.
    total_.sum(dates, brought, summation_cash(init_cash));
}

void PortfolioRun::hold_for_next_day() {
    if (holding() == Holding::InCpp) {
        for (PortfolioStock &stock : stocks_) stock.hold_in_cpp(work_, dates_);
        total_.hold_as_rows(starting_types_.result_written);
    } else {
        // as the next day function would be given it: its initial cash and cash read from the table
        total_.hold_as_table(starting_types_.result);
    }
}

std::int64_t PortfolioRun::summation_cash(nb::handle init_cash) const {
    check_argument(work_.names.package_own(RunName::calc_df_result_total), "init_cash", init_cash);
    return exact_int(init_cash);
}

}  // namespace tulvan::backtest::host
