// The summed "TOTAL" table of a portfolio's stock tables, as rows.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/interpolation.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest {

// Every date of the stocks' rows, once each, ascending.
std::vector<std::int64_t> dates_of(std::span<const DatedRows> stocks);

// The "TOTAL" rows of stock tables over `dates` (every date of their rows,
// ascending): one row per date, POSITION, the costs, the cash flow, CASH, the
// values and the profits summed (a stock without a row for a date adds
// nothing), CASH and TOTAL_VALUE raised by the initial cash, the high-water
// mark running from the initial cash.
//
// The rows `total` holds before `from` stay (the stocks' rows of those dates
// are as they were summed); from there on they are summed anew.
void sum_total(std::vector<Row> &total, std::span<const std::int64_t> dates, std::span<const DatedRows> stocks,
               std::int64_t init_cash, std::size_t from = 0);

// The "TOTAL" row of a day on which the portfolio holds no stock table: cash alone.
Row cash_row(std::int64_t date, std::int64_t cash);

}  // namespace tulvan::backtest
