// One stock of a portfolio, held in one of two ways: in C++ (the rows and lots
// of a StockRun, its tables made when handed out), or as the very tables a
// day was given, read and written as a day reads and writes them. Each way
// keeps its own tables, so that what a field means follows from the way.
#pragma once

#include "tulvan_backtest_host/portfolio_dates.hpp"
#include "tulvan_backtest_host/stock_run.hpp"

#include <memory>
#include <variant>

namespace tulvan::backtest::host {

struct PortfolioStock {
    // Rows and lots in C++. Its rows stand in ascending date order, each day
    // once, so that the days a stock lacks are found by halving.
    struct InCpp {
        std::unique_ptr<StockRun> run{};
        // the tables it handed out last (none before the first hand-out), which
        // stay the dictionaries' until a day changes what it holds
        nb::object result{}, position{};
        std::size_t rows_before = 0;  // its rows when the day began
        bool updated = false;         // the day updated it: its position table is made anew
        PortfolioDates::Coverage covered{};
    };
    // The tables given, or written by the last day.
    struct AsTables {
        nb::object result{};
        nb::object position{};  // none: the position dictionary has no entry for it
    };

    nb::object code{};
    std::variant<InCpp, AsTables> held{AsTables{}};

    InCpp *in_cpp() { return std::get_if<InCpp>(&held); }
    const InCpp *in_cpp() const { return std::get_if<InCpp>(&held); }
    AsTables *as_tables() { return std::get_if<AsTables>(&held); }
    const AsTables *as_tables() const { return std::get_if<AsTables>(&held); }

    // The result table the dictionaries hold for it, and its position table (none: no entry).
    nb::handle result() const { return in_cpp() ? in_cpp()->result : as_tables()->result; }
    nb::handle position() const { return in_cpp() ? in_cpp()->position : as_tables()->position; }
};

}  // namespace tulvan::backtest::host
