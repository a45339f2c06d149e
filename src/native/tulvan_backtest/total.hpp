// The summed "TOTAL" table of a portfolio's stock tables, as rows.
#pragma once

#include "tulvan_backtest/day.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest {

// The "TOTAL" rows of stock tables: one row per date of any of them, ascending;
// POSITION, the costs, the cash flow, CASH, the values and the profits summed
// (a stock without a row for a date adds nothing), CASH and TOTAL_VALUE raised
// by the initial cash, the high-water mark running from the initial cash.
std::vector<Row> total_rows(std::span<const std::span<const Row>> stocks, std::int64_t init_cash);

// The same "TOTAL" after `count` more days that every stock table ends with,
// the rows before them unchanged: those days' rows appended to `total`.
void append_total_rows(std::vector<Row> &total, std::span<const std::span<const Row>> stocks, std::size_t count,
                       std::int64_t init_cash);

// The "TOTAL" row of a day on which the portfolio holds no stock table: cash alone.
Row cash_row(std::int64_t date, std::int64_t cash);

}  // namespace tulvan::backtest
