// A portfolio kept from one day to the next, which both the one-day function
// and the runs over a period are made of.
#pragma once

#include "tulvan_backtest_host/portfolio_dates.hpp"
#include "tulvan_backtest_host/portfolio_stocks.hpp"
#include "tulvan_backtest_host/portfolio_total.hpp"
#include "tulvan_backtest_host/run_setup.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace tulvan::backtest::host {

// What backtest_update_stock_port_daily does to the dictionaries it is given,
// one run_day() per call, with the same price requests, stock-code lists,
// warnings and log lines in the same order.
//
// A day: the orders (day_orders), each ordered stock's single-stock update
// under the portfolio's cash limit, or, without orders, every stock's (and,
// on a day that liquidates, every other stock's after the orders); then
// align(): every stock brought to the portfolio's dates (PortfolioDates) and
// "TOTAL" summed (PortfolioTotal).
//
// Each stock (PortfolioStock) is held as tables or in C++. The one-day
// function holds every stock as the tables it is given. A run over a period
// whose names are all the package's own holds the stocks it starts in C++,
// and takes over in C++ the tables that hold just what it would write; the
// others it holds as tables, which a day reads afresh.
//
// The dictionaries it hands out (hand_out) are its own: a run hands them to an
// order function, which may keep them and change them, and takes back what it
// left in them (take_back). They stay the same objects until a day runs.
class PortfolioRun {
public:
    // `names`: those of the portfolio function at work, which the day reads;
    // `update`: the single-stock update it calls, which says how the stocks
    // it starts, and the tables it is given, are held (see above).
    PortfolioRun(const ModuleNames &names, const RunSettings &with, StockUpdate update);

    Holding holding() const { return work_.update.holding(); }

    // The update the days from now on call, read again each day (an order
    // function may rebind the name); it holds the stocks as the last one did.
    void renew_update(StockUpdate update);

    // Continues from the dictionaries as a day is given them (None: empty).
    void resume(nb::handle results, nb::handle positions);

    // One day, by its number; `days_not_run`: the calendar days since the
    // last day that ran (a run of an order function runs no day left without
    // orders), to which every stock is carried too, so that the tables hold
    // every calendar day; `restated`: the codes of the stocks whose lots an
    // order function restated for the day (the days before it keep the
    // holding they had); `date_dt` is the calendar date the single-stock
    // updates are given (made from the day when not given).
    void run_day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close,
                 std::span<const std::int64_t> days_not_run, std::span<const nb::object> restated = {},
                 nb::handle date_dt = nb::handle());

    // The calendar days `days_not_run` (at least one) carried alone, before
    // the day after them runs: every stock brought to them as a day brings a
    // stock it does not update, and "TOTAL" summed over them.
    void carry_over(std::span<const std::int64_t> days_not_run);

    // The dictionaries as backtest_update_stock_port_daily returns them after
    // the last day: every result table new; a position table new for each
    // stock the day updated, the one given or handed out before otherwise.
    // Before a day runs again, the same dictionaries (or those resumed from).
    std::pair<nb::dict, nb::dict> hand_out();

    // After the dictionaries were handed to an order function: goes on from
    // whatever it left in them (a table it changed in place or replaced, keys
    // added, dropped or reordered). Stocks it did not touch stay as held.
    void take_back();

    // Of the dictionaries handed out and not taken back yet: the run of the
    // stock `code` when `table` is the position table it handed out, its lots
    // held in C++ (which tell whether a table still holds them, and write them
    // again); none otherwise. It lives until the next day or take_back().
    const StockRun *lots_holder(nb::handle code, nb::handle table) const;

private:
    // The column types of the tables a run starts: const's empty tables', and
    // the result table's as the writer makes them (SYMBOL as text).
    struct StartingTypes {
        TableTypes result, position;
        nb::dict result_written;
    };

    // The dictionaries handed out last (or resumed from).
    struct Handed {
        nb::dict results, positions;
    };

    // Whether the dictionaries hold what the run handed out, as it holds it.
    bool as_handed() const;
    // resume(), keeping in C++ each stock whose tables are those handed out, unchanged.
    void resume_keeping(nb::dict results, nb::dict positions);

    // Every stock the day has not updated yet brought to the day, as a day
    // without orders brings them: a halted one is left to align(), and, where
    // the day liquidates, reported when it holds shares it cannot sell.
    void update_every_stock(Today &today);
    // Executes one order of a day with orders, under the cash limit; returns the cash it moved.
    std::int64_t execute_order(nb::handle code, nb::handle quantity, Today &today, std::int64_t cash);
    // The stock an order is for: the one held, or a new one (its entries made).
    PortfolioStock &stock_ordered(nb::handle code);
    // Every stock brought to the portfolio's dates, then "TOTAL" (the cash rows
    // of a portfolio without a stock table). With `gap_end`, the last of the
    // days not run carried (at the day, or alone), the dates also take the
    // days a stock the day did not update traded after its last row up to
    // then, as its update on each day not run would have written them.
    void align(std::int64_t day, std::span<const std::int64_t> days_not_run, std::optional<std::int64_t> gap_end,
               nb::handle init_cash, std::int64_t cash);
    // After a day: the stocks and "TOTAL" held as the holding says.
    void hold_for_next_day();

    // The initial cash as the summation's own argument test takes it (exactly an int).
    std::int64_t summation_cash(nb::handle init_cash) const;

    StockWork work_;
    StartingTypes starting_types_;
    PortfolioStocks stocks_;  // in the order the result dictionary holds them
    PositionKeys position_keys_;
    PortfolioTotal total_;
    PortfolioDates dates_;
    std::optional<Handed> handed_;  // none once a day ran: they no longer stand for the run
};

}  // namespace tulvan::backtest::host
