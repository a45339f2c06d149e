// A holding an order function restates counts from the day it restates it:
// the position tables a portfolio's stocks are handed with the dictionaries,
// and, once the function has returned, the stocks whose holding it changed
// brought to their own last trading day before with the lots they were
// handed, and, when that day is not run, to the day itself with the lots as
// the function left them.
#pragma once

#include "tulvan_backtest_host/portfolio_run.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tulvan::backtest::host {

// A portfolio run does not run a day left without orders: a stock's rows for
// such days are written when it is next updated, from the lots it holds then.
// A holding restated on such a day (a split written into the position
// dictionary, lots edited in place) would so count from the last day that ran.
class HandedHoldings {
public:
    // The position table of each code of `positions`, as the dictionaries are
    // handed to an order function by `run` (none: they were made by a day
    // function called by name, and are copied here).
    HandedHoldings(const ModuleNames &names, nb::handle positions, const PortfolioRun *run);

    // After the function, asked on `day`: each stock of `results` whose
    // position table holds other lots than its code was handed (another table,
    // or the same one changed; row labels aside), and whose result table ends
    // before the day before, is first brought to its own last trading day
    // before `day` with the lots it was handed, as days without orders would
    // have brought it: the single-stock update by name to the day before,
    // order 0 (which fills the days it traded while the calendar stock did
    // not), then the days of `calendar` (the run's days before the
    // function's) after its last row (a halt) carried as a day carries a
    // stock. Its result table replaces the dictionary's; its position table
    // stays as the function left it. Returns the codes of the stocks whose
    // holding it changed, in the result dictionary's order.
    std::vector<nb::object> bring_restated(const RunSettings &with, nb::handle results, nb::handle positions,
                                           std::int64_t day, std::span<const std::int64_t> calendar) const;

    // On a day the run does not run (the function left it without orders):
    // each stock of `restated` whose result table ends before that day, the
    // last of `calendar`, brought to it with the lots as the function left
    // them, as a day without orders brings it: the single-stock update by
    // name, order 0, whose tables replace the dictionaries', and the day
    // carried when the stock is halted on it. The days after it are then
    // carried from that row, not from the day before with the lots handed.
    void hold_restated(const RunSettings &with, nb::handle results, nb::handle positions,
                       std::span<const nb::object> restated, std::span<const std::int64_t> calendar) const;

private:
    struct Handed {
        nb::object code, table;
        nb::object copy;              // the table as it stood, where the run does not hold the lots
        const StockRun *lots_holder;  // the run that holds them in C++, and handed `table` out
    };

    // The lots a stock was handed, as a table, where `table` holds others; else none.
    nb::object lots_before(const Handed &handed, nb::handle table) const;
    // `result` brought to `day` with `lots`, its trading days by its update
    // and the days of `calendar` after them carried: the result table, and
    // the position table the update wrote (none where it wrote none).
    std::pair<nb::object, nb::object> brought_up(const RunSettings &with, nb::handle code, nb::handle result,
                                                 nb::handle lots, std::int64_t day,
                                                 std::span<const std::int64_t> calendar) const;
    bool is_table(nb::handle value) const;

    ModuleNames names_;
    std::vector<Handed> handed_;
};

// Before a day called by name (`day`), for which an order function restated
// the holdings of `restated`: each whose last row is before a weekday the
// calendar stock did not trade brought, with that row's holding, over the
// dates the day will hold in between (the tables' rows there, and the trading
// days there of the stocks its orders update, found with one price request
// each), as the run's own day carries it. The day, given no more than the
// dictionaries, would carry it to them with the lots restated.
void hold_restated_before_day(const ModuleNames &names, const RunSettings &with, nb::handle results,
                              nb::handle positions, std::span<const nb::object> restated, std::int64_t day,
                              nb::handle orders, bool trade_close);

}  // namespace tulvan::backtest::host
