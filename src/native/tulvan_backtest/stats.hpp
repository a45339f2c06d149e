// The statistics of a finished backtest, computed from the columns of its
// result table (one value per row, in table order).
//
// `Amount` is the value type of the whole-number columns: std::int64_t for a
// table as the engine writes it, double for one whose columns went through a
// not-a-number somewhere (a summed portfolio table can). On the double path a
// not-a-number is skipped by the sums, extremes and comparisons, as the table
// library does.
#pragma once

#include "tulvan_backtest/numbers.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tulvan::backtest {

template <typename Amount>
struct ResultColumns {
    std::span<const Amount> price, cash, cashflow, total_value, profit, fee, trade_tax, slippage, qty, real_profit,
        highwatermark;
};

template <typename Amount>
using AmountColumn = std::span<const Amount> ResultColumns<Amount>::*;

// A figure past 64 bits: the host's fault, and the columns the figure is
// computed from, for the host to name them.
template <typename Amount>
struct ColumnsFault : ArithmeticFault {
    ColumnsFault(Fault fault, std::initializer_list<AmountColumn<Amount>> from)
        : ArithmeticFault(fault), columns(from) {}
    std::vector<AmountColumn<Amount>> columns;
};

// Which rows the start and end figures come from: the rows the table labels
// first and last (positions 0 and N - 1 on a table numbered in order). The
// figures taken by position (START_VALUE, END_VALUE) always use 0 and N - 1.
struct LabelledRows {
    std::size_t first, last;
};

template <typename Amount>
struct Statistics {
    std::size_t days;
    Amount start_price, end_price;
    double benchmark_return;
    Amount init_cash, start_value, end_value;
    Amount max_value, min_value;
    std::optional<std::size_t> max_value_row, min_value_row;  // the first such row; none when every value is missing
    Amount profit;
    double total_return, annualized_return, volatility, sharpe_ratio;
    Amount total_fee, total_trade_tax, total_slippage, total_cost;
    // A trade is a sell row: winning when it realised a profit above 0.
    std::size_t winning_trade_count, losing_trade_count;
    std::optional<double> win_rate;  // none without a trade
    Amount winning_pl_sum, losing_pl_sum;
    double winning_pl_avg, losing_pl_avg;  // not-a-number without such trades
    Amount max_drawdown;                   // the largest drawdown, negated (an amount, 0 or below)
    std::optional<std::size_t> max_drawdown_row;
};

// Every column holds the same number of rows, at least one, and both
// labelled rows lie among them; otherwise RowsFault. A whole
// figure past 64 bits throws ColumnsFault.
template <typename Amount>
Statistics<Amount> compute_statistics(const ResultColumns<Amount> &columns, LabelledRows rows, double days_in_year);

extern template Statistics<std::int64_t> compute_statistics(const ResultColumns<std::int64_t> &, LabelledRows, double);
extern template Statistics<double> compute_statistics(const ResultColumns<double> &, LabelledRows, double);

}  // namespace tulvan::backtest
