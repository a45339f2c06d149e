// A holding an order function restates counts from the day it restates it:
// the position tables a portfolio's stocks are handed with the dictionaries,
// and, once the function has returned, the stocks whose holding it changed
// brought to the day before with the lots they were handed.
#pragma once

#include "tulvan_backtest_host/portfolio_run.hpp"

#include <cstdint>
#include <vector>

namespace tulvan::backtest::host {

// A portfolio run does not run a day left without orders: a stock's rows for
// such days are written when it is next updated, from the lots it holds then.
// A holding restated on such a day (a split written into the position
// dictionary, lots edited in place) would so count from the last day that ran.
class HandedHoldings {
public:
    // The position table of each stock of the result dictionary, as `results`
    // and `positions` are handed to an order function by `run` (none: they
    // were made by a day function called by name, and are copied here).
    HandedHoldings(const ModuleNames &names, nb::handle results, nb::handle positions, const PortfolioRun *run);

    // After the function: each stock of `results` whose position table holds
    // other lots than it was handed (another table, or the same one changed),
    // and whose result table ends before `day_before` (the calendar day before
    // the function's), is first brought to that day with the lots it was
    // handed, as a day without orders would have brought it: by the
    // single-stock update by name, with order 0. Its result table replaces the
    // dictionary's; its position table stays as the function left it. A stock
    // halted up to that day is not brought.
    void bring_restated(const RunSettings &with, nb::handle results, nb::handle positions,
                        std::int64_t day_before) const;

private:
    struct Handed {
        nb::object code, table;
        nb::object copy;        // the table as it stood, where the run does not hold the lots
        const StockRun *lots;   // the run that holds them in C++, and handed `table` out
    };

    // The lots a stock was handed, as a table, where `table` holds others; else none.
    nb::object lots_before(const Handed &handed, nb::handle table) const;
    bool is_table(nb::handle value) const;

    ModuleNames names_;
    std::vector<Handed> handed_;
};

}  // namespace tulvan::backtest::host
