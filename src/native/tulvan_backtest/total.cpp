/*
 * Sums stock tables by date into portfolio rows and can redo just the tail of an existing total.
 * dates_of supplies the ascending dates that sum_total expects; sum_total keeps the rows before
 * `from`, clears the rest, adds the stock rows in, and then runs the initial cash and high-water
 * mark over the new rows.
 */
#include "tulvan_backtest/total.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/rows_fault.hpp"

#include <algorithm>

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

bool by_date(const Row &row, std::int64_t date) { return row.date < date; }

}  // namespace

std::vector<std::int64_t> dates_of(std::span<const DatedRows> stocks) {
    std::vector<std::int64_t> dates;
    for (const DatedRows &stock : stocks)
        for (const Row &row : stock.rows) dates.push_back(row.date);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

void sum_total(std::vector<Row> &total, std::span<const std::int64_t> dates, std::span<const DatedRows> stocks,
               std::int64_t init_cash, std::size_t from) {
    // the portfolio keeps only rows it summed, over dates that hold every stock row: no test reaches these
    if (from > total.size() || from > dates.size()) throw RowsFault("TOTAL: 그대로 둘 행이 TOTAL 에 없음");
    // Shrinking first matters: growing again then makes fresh rows, where old ones would keep
    // their sums and be counted twice.
    total.resize(from);
    total.resize(dates.size(), Row{});
    for (std::size_t i = from; i < dates.size(); ++i) total[i].date = dates[i];
    // Nothing is left to sum, and dates[from] would lie past the end.
    if (from == dates.size()) return;
    const std::int64_t first = dates[from];
    for (const DatedRows &stock : stocks) {
        // the rows of the dates summed anew: the last ones, of ascending rows
        auto row = stock.order == RowOrder::Ascending
                       ? std::lower_bound(stock.rows.begin(), stock.rows.end(), first, by_date)
                       : stock.rows.begin();
        for (; row != stock.rows.end(); ++row) {
            // Needed for tables not marked ascending, whose scan starts at their first row.
            if (row->date < first) continue;
            const auto date = std::lower_bound(dates.begin(), dates.end(), row->date);
            if (date == dates.end() || *date != row->date)
                throw RowsFault("TOTAL: 종목 결과의 날짜가 포트폴리오의 날짜에 없음");
            add_summed(total[date - dates.begin()], *row);
        }
    }
    // Picks the mark up from the last kept row: a kept mark of 1200 and a new total of 1150 give a
    // drawdown of 50.
    std::int64_t mark = from == 0 ? init_cash : total[from - 1].highwatermark;
    for (std::size_t i = from; i < total.size(); ++i) {
        Row &row = total[i];
        // Only new rows get the initial cash, as the kept ones already include it.
        row.cash = add(row.cash, init_cash);
        row.total_value = add(row.total_value, init_cash);
        mark = std::max(mark, row.total_value);
        row.highwatermark = mark;
        row.drawdown = sub(mark, row.total_value);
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
