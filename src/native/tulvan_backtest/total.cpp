#include "tulvan_backtest/total.hpp"

#include "tulvan_backtest/numbers.hpp"

#include <algorithm>
#include <stdexcept>

namespace tulvan::backtest {

namespace {

constexpr std::int64_t Row::*SUMMED[] = {
    &Row::position,
    &Row::fee,
    &Row::trade_tax,
    &Row::slippage,
    &Row::cashflow,
    &Row::cash,
    &Row::hist_value,
    &Row::stock_value,
    &Row::total_value,
    &Row::real_profit,
    &Row::unreal_profit,
    &Row::profit,
};

void add_summed(Row &sum, const Row &row) {
    for (auto column : SUMMED) sum.*column = add(sum.*column, row.*column);
}

// A "TOTAL" row's own columns once its stocks are summed; `mark` runs on from row to row.
void finish_total(Row &row, std::int64_t init_cash, std::int64_t &mark) {
    row.cash = add(row.cash, init_cash);
    row.total_value = add(row.total_value, init_cash);
    mark = std::max(mark, row.total_value);
    row.highwatermark = mark;
    row.drawdown = sub(mark, row.total_value);
}

}  // namespace

std::vector<Row> total_rows(std::span<const std::span<const Row>> stocks, std::int64_t init_cash) {
    std::vector<std::int64_t> dates;
    for (const auto &rows : stocks)
        for (const Row &row : rows) dates.push_back(row.date);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    std::vector<Row> total(dates.size(), Row{});
    for (std::size_t i = 0; i < dates.size(); ++i) total[i].date = dates[i];
    for (const auto &rows : stocks)
        for (const Row &row : rows)
            add_summed(total[std::lower_bound(dates.begin(), dates.end(), row.date) - dates.begin()], row);
    std::int64_t mark = init_cash;
    for (Row &row : total) finish_total(row, init_cash, mark);
    return total;
}

void append_total_rows(std::vector<Row> &total, std::span<const std::span<const Row>> stocks, std::size_t count,
                       std::int64_t init_cash) {
    if (stocks.empty()) throw std::invalid_argument("no stock tables to sum");
    for (const auto &rows : stocks)
        if (rows.size() < count) throw std::invalid_argument("a stock table lacks the days to sum");
    std::int64_t mark = total.empty() ? init_cash : total.back().highwatermark;
    for (std::size_t back = count; back > 0; --back) {
        Row sum{};
        sum.date = stocks.front()[stocks.front().size() - back].date;
        for (const auto &rows : stocks) add_summed(sum, rows[rows.size() - back]);
        finish_total(sum, init_cash, mark);
        total.push_back(sum);
    }
}

Row cash_row(std::int64_t date, std::int64_t cash) {
    Row row{};
    row.date = date;
    row.cash = cash;
    row.total_value = cash;
    row.highwatermark = cash;
    return row;
}

}  // namespace tulvan::backtest
