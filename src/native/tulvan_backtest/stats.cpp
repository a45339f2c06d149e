#include "tulvan_backtest/stats.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/rows_fault.hpp"

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace tulvan::backtest {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
bool missing(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(value);
    else
        return false;
}

// What an extreme of nothing but missing values is (never reached with whole numbers).
template <typename T>
T no_value() {
    if constexpr (std::is_floating_point_v<T>)
        return NaN;
    else
        return 0;
}

// What `compute` gives; its fault past 64 bits names the columns `from`.
template <typename Amount, typename Compute>
auto from_columns(std::initializer_list<AmountColumn<Amount>> from, Compute compute) -> decltype(compute()) {
    try {
        return compute();
    } catch (const ArithmeticFault &fault) {
        throw ColumnsFault<Amount>(fault.fault, from);
    }
}

template <typename T>
T sum(std::span<const T> values) {
    T total = 0;
    for (T value : values)
        if (!missing(value)) total = plus(total, value);
    return total;
}

// The first row whose value `better` prefers to every other; ties keep the
// earlier row, which is the row whose date the statistics report.
template <typename T, typename Better>
std::optional<std::size_t> first_extreme(std::span<const T> values, Better better) {
    std::optional<std::size_t> found;
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (missing(values[row])) continue;
        if (!found || better(values[row], values[*found])) found = row;
    }
    return found;
}

template <typename T>
T value_at(std::span<const T> values, std::optional<std::size_t> row) {
    return row ? values[*row] : no_value<T>();
}

// Sample standard deviation (divisor n - 1) of the day-to-day returns of the
// total value, times the square root of the days in a year. A return out of
// a value of 0 is infinite and a 0 followed by 0 is not a number: both are
// left out, while a fall into 0 (a return of -1) counts.
template <typename Amount>
double annualized_volatility(std::span<const Amount> total_value, double days_in_year) {
    std::vector<double> returns;
    returns.reserve(total_value.size());
    for (std::size_t row = 1; row < total_value.size(); ++row) {
        const double daily = static_cast<double>(total_value[row]) / static_cast<double>(total_value[row - 1]) - 1.0;
        if (std::isfinite(daily)) returns.push_back(daily);
    }
    if (returns.size() < 2) return NaN;
    double mean = 0.0;
    for (double daily : returns) mean += daily;
    mean /= static_cast<double>(returns.size());
    double squares = 0.0;
    for (double daily : returns) squares += (daily - mean) * (daily - mean);
    return std::sqrt(squares / static_cast<double>(returns.size() - 1)) * std::sqrt(days_in_year);
}

// The statistics function reads every column of one table with rows, and
// labels its first and last row from that table: no test reaches these.
template <typename Amount>
std::size_t check_rows(const ResultColumns<Amount> &columns, LabelledRows rows) {
    const std::size_t n = columns.price.size();
    for (auto column : {columns.cash,
                        columns.cashflow,
                        columns.total_value,
                        columns.profit,
                        columns.fee,
                        columns.trade_tax,
                        columns.slippage,
                        columns.qty,
                        columns.real_profit,
                        columns.highwatermark})
        if (column.size() != n) throw RowsFault("df_result: 열마다 행의 수가 다름");
    if (n == 0) throw RowsFault("df_result: 행이 없음");
    if (rows.first >= n || rows.last >= n) throw RowsFault("df_result: 첫 행이나 마지막 행이 표 밖에 있음");
    return n;
}

}  // namespace

template <typename Amount>
Statistics<Amount> compute_statistics(const ResultColumns<Amount> &columns, LabelledRows rows, double days_in_year) {
    const std::size_t n = check_rows(columns, rows);
    using Columns = ResultColumns<Amount>;
    Statistics<Amount> stats{};
    stats.days = n;

    stats.start_price = columns.price[rows.first];
    stats.end_price = columns.price[rows.last];
    const Amount price_change =
        from_columns<Amount>({&Columns::price}, [&] { return minus(stats.end_price, stats.start_price); });
    // floating-point quotient: a start price of 0 gives an infinite value or not-a-number
    stats.benchmark_return = static_cast<double>(price_change) / static_cast<double>(stats.start_price);

    stats.init_cash = from_columns<Amount>({&Columns::cash, &Columns::cashflow}, [&] {
        return initial_cash(columns.cash[rows.first], columns.cashflow[rows.first]);
    });
    // A table run without cash of its own (a stock of a portfolio) is measured
    // against its largest single-day outflow.
    double implied_init_cash = static_cast<double>(stats.init_cash);
    if (stats.init_cash == 0) {
        const auto largest_outflow = first_extreme(columns.cashflow, [](Amount a, Amount b) { return a < b; });
        implied_init_cash = largest_outflow && columns.cashflow[*largest_outflow] < 0
                                ? -static_cast<double>(columns.cashflow[*largest_outflow])
                                : NaN;
    }

    stats.start_value = from_columns<Amount>({&Columns::total_value, &Columns::profit},
                                             [&] { return minus(columns.total_value[0], columns.profit[0]); });
    stats.end_value = columns.total_value[n - 1];
    stats.max_value_row = first_extreme(columns.total_value, [](Amount a, Amount b) { return a > b; });
    stats.max_value = value_at(columns.total_value, stats.max_value_row);
    stats.min_value_row = first_extreme(columns.total_value, [](Amount a, Amount b) { return a < b; });
    stats.min_value = value_at(columns.total_value, stats.min_value_row);
    stats.profit = columns.profit[rows.last];

    // linear annualisation, no compounding; no risk-free rate in the Sharpe ratio
    stats.total_return = static_cast<double>(stats.profit) / implied_init_cash;
    stats.annualized_return = stats.total_return * days_in_year / static_cast<double>(n);
    stats.volatility = annualized_volatility(columns.total_value, days_in_year);
    stats.sharpe_ratio = stats.annualized_return / stats.volatility;

    stats.total_fee = from_columns<Amount>({&Columns::fee}, [&] { return sum(columns.fee); });
    stats.total_trade_tax = from_columns<Amount>({&Columns::trade_tax}, [&] { return sum(columns.trade_tax); });
    stats.total_slippage = from_columns<Amount>({&Columns::slippage}, [&] { return sum(columns.slippage); });
    stats.total_cost = from_columns<Amount>({&Columns::fee, &Columns::trade_tax, &Columns::slippage}, [&] {
        return plus(plus(stats.total_fee, stats.total_trade_tax), stats.total_slippage);
    });

    from_columns<Amount>({&Columns::real_profit}, [&] {
        for (std::size_t row = 0; row < n; ++row) {
            if (!(columns.qty[row] < 0)) continue;
            const Amount realised = columns.real_profit[row];
            if (realised > 0) {
                ++stats.winning_trade_count;
                stats.winning_pl_sum = plus(stats.winning_pl_sum, realised);
            } else if (realised <= 0) {
                ++stats.losing_trade_count;
                stats.losing_pl_sum = plus(stats.losing_pl_sum, realised);
            }
        }
    });
    const std::size_t trades = stats.winning_trade_count + stats.losing_trade_count;
    if (trades > 0) stats.win_rate = static_cast<double>(stats.winning_trade_count) / static_cast<double>(trades);
    auto mean = [](Amount total, std::size_t count) {
        return count ? static_cast<double>(total) / static_cast<double>(count) : NaN;
    };
    stats.winning_pl_avg = mean(stats.winning_pl_sum, stats.winning_trade_count);
    stats.losing_pl_avg = mean(stats.losing_pl_sum, stats.losing_trade_count);

    // from the high-water mark and the total value, not from the DRAWDOWN column
    from_columns<Amount>({&Columns::highwatermark, &Columns::total_value}, [&] {
        std::vector<Amount> drawdown(n);
        for (std::size_t row = 0; row < n; ++row)
            drawdown[row] = minus(columns.highwatermark[row], columns.total_value[row]);
        stats.max_drawdown_row =
            first_extreme(std::span<const Amount>(drawdown), [](Amount a, Amount b) { return a > b; });
        stats.max_drawdown = minus(Amount{0}, value_at(std::span<const Amount>(drawdown), stats.max_drawdown_row));
    });
    return stats;
}

template Statistics<std::int64_t> compute_statistics(const ResultColumns<std::int64_t> &, LabelledRows, double);
template Statistics<double> compute_statistics(const ResultColumns<double> &, LabelledRows, double);

}  // namespace tulvan::backtest
