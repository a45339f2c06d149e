// One stock of a portfolio, held in one of two ways: in C++ (the rows and lots
// of a StockRun, its tables made when handed out), or as the very tables a
// day was given, read and written as a day reads and writes them.
#pragma once

#include "tulvan_backtest_host/stock_run.hpp"

#include <memory>
#include <variant>

namespace tulvan::backtest::host {

struct PortfolioStock {
    // Rows and lots in C++. Its rows stand in ascending date order, each day
    // once, so that the days a stock lacks are found by halving.
    struct InCpp {
        std::unique_ptr<StockRun> run;
        std::size_t rows_before = 0;  // its rows when the day began
        // how many of the portfolio's dates, from the first, its rows are known
        // to hold (its first rows, the very dates)
        std::size_t covered = 0;
    };
    // The tables given, or written by the last day.
    struct AsTables {};

    nb::object code;
    // The stock's tables: those given, or last made or handed out (no
    // position: the position dictionary has no entry for it).
    nb::object result, position;
    std::variant<InCpp, AsTables> held = AsTables{};
    bool stored = false;  // the day stored its update's tables

    InCpp *in_cpp() { return std::get_if<InCpp>(&held); }
    const InCpp *in_cpp() const { return std::get_if<InCpp>(&held); }
};

}  // namespace tulvan::backtest::host
