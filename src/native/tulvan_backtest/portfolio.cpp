/*
 * Fills one stock's result rows out to a list of dates, and sums the rows of several stocks into
 * one portfolio table. needs_closes tells whether interpolate would have to add a row, and so
 * whether closing prices matter. In interpolate, days before the first row become zero rows with
 * just a date and a price, while later gaps are built by carried from the row before them, which
 * may itself be an added one. total_rows adds the tables up by date and works out the high-water
 * mark and drawdown anew from the sums.
 */
#include "tulvan_backtest/portfolio.hpp"

#include "tulvan_backtest/dates.hpp"
#include "tulvan_backtest/numbers.hpp"

#include <algorithm>
#include <unordered_set>

namespace tulvan::backtest {

// The time stamp must match exactly, which is why interpolate asks with midnight stamps; an empty
// result leaves the fallback price to the caller.
std::optional<std::int64_t> Closes::on(std::int64_t date) const {
    const auto found = by_date.find(date);
    if (found == by_date.end()) return std::nullopt;
    return found->second;
}

namespace {

// Scans for the smallest date rather than relying on row order. It reads front(), so needs_closes
// and interpolate need at least one row.
std::int64_t first_date(std::span<const Row> rows) {
    std::int64_t first = rows.front().date;
    for (const Row &row : rows) first = std::min(first, row.date);
    return first;
}

// The day of a list item as a time stamp at midnight.
std::int64_t day_stamp(std::int64_t date) { return midnight(day_of(date)); }

// A row without a trade, holding `position` shares at `avg_price`, carried from `from`.
Row carried(const Row &from, std::int64_t date, std::int64_t price, std::int64_t position, double avg_price) {
    Row row{};
    row.date = date;
    row.price = price;
    row.cash = from.cash;
    row.position = position;
    row.avg_price = avg_price;
    row.hist_value = from.hist_value;
    row.stock_value = mul(price, position);
    row.total_value = add(row.cash, row.stock_value);
    row.unreal_profit = sub(row.stock_value, row.hist_value);
    // Profit moves by the change in total value: from a total of 2000 and a profit of 50, a new
    // total of 2200 gives 250. The mark below never falls under the new total, so the drawdown is
    // 0 or more.
    row.profit = add(from.profit, sub(row.total_value, from.total_value));
    row.highwatermark = std::max(from.highwatermark, row.total_value);
    row.drawdown = sub(row.highwatermark, row.total_value);
    return row;
}

}  // namespace

bool needs_closes(std::span<const Row> rows, std::span<const std::int64_t> dates) {
    const std::int64_t first = first_date(rows);
    std::unordered_set<std::int64_t> present;
    for (const Row &row : rows) present.insert(row.date);
    // A date before the first row counts too, since its zero row still shows a close.
    for (std::int64_t date : dates)
        if (date < first || !present.contains(day_stamp(date))) return true;
    return false;
}

std::vector<Row> interpolate(std::span<const Row> rows, std::span<const std::int64_t> dates, const Closes &closes,
                             const std::function<std::int64_t()> &held_shares) {
    const std::int64_t first = first_date(rows);
    std::vector<Row> zeros;
    std::vector<Row> table(rows.begin(), rows.end());
    std::unordered_set<std::int64_t> present;
    std::int64_t latest = first;
    for (const Row &row : table) {
        present.insert(row.date);
        latest = std::max(latest, row.date);
    }

    for (std::int64_t item : dates) {
        const std::int64_t date = day_stamp(item);
        // These rows are kept apart from the table, so that table.back() and the search for an
        // earlier row never pick one of them.
        if (item < first) {
            Row zero{};
            zero.date = date;
            zero.price = closes.on(date).value_or(0);
            zeros.push_back(zero);
            continue;
        }
        if (present.contains(date)) continue;
        if (date > latest) {
            // after the last row: the holding as the lots now stand
            const Row &last = table.back();
            const std::int64_t position = held_shares();
            // Keeps shares times average price unchanged when the share count differs from the
            // last row: 10 shares at 1000 that now stand at 20 give 1000 / (20 / 10) = 500. The
            // checks for 0 keep both divisions defined.
            const double avg_price = last.position == 0 || position == 0
                                         ? 0.0
                                         : last.avg_price / (static_cast<double>(position) / last.position);
            // Without a close for the day, the last price is carried on if closes were fetched;
            // otherwise the price, and with it the stock value, is 0.
            const std::int64_t price = closes.on(date).value_or(closes.fetched ? last.price : 0);
            table.push_back(carried(last, date, price, position, avg_price));
            // The next later date then carries on from the row just added.
            latest = date;
        } else {
            // between two rows: the holding of the row before it, not the lots (they hold the later trades)
            auto before = table.end();
            // Finds the latest row dated before the day by a full scan; of rows sharing a date the
            // strict comparison keeps the first.
            for (auto row = table.begin(); row != table.end(); ++row)
                if (row->date < date && (before == table.end() || row->date > before->date)) before = row;
            const Row from = *before;
            const std::int64_t price = closes.on(date).value_or(closes.fetched ? from.price : 0);
            table.insert(before + 1, carried(from, date, price, from.position, from.avg_price));
        }
        // A further item on the same day is then skipped instead of adding a second row.
        present.insert(date);
    }
    zeros.insert(zeros.end(), table.begin(), table.end());
    return zeros;
}

std::vector<Row> total_rows(std::span<const std::vector<Row>> stocks, std::int64_t init_cash) {
    std::vector<std::int64_t> dates;
    for (const auto &rows : stocks)
        for (const Row &row : rows) dates.push_back(row.date);
    // Sorted and without repeats, so that the binary search below finds the one sum row of a date.
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    std::vector<Row> total(dates.size(), Row{});
    for (std::size_t i = 0; i < dates.size(); ++i) total[i].date = dates[i];
    constexpr std::int64_t Row::*SUMMED[] = {
        &Row::position, &Row::fee, &Row::trade_tax, &Row::slippage, &Row::cashflow, &Row::cash,
        &Row::hist_value, &Row::stock_value, &Row::total_value, &Row::real_profit, &Row::unreal_profit, &Row::profit,
    };
    for (const auto &rows : stocks)
        for (const Row &row : rows) {
            Row &sum = total[std::lower_bound(dates.begin(), dates.end(), row.date) - dates.begin()];
            for (auto column : SUMMED) sum.*column = add(sum.*column, row.*column);
        }
    // Starting from the initial cash makes an early loss show: with 1000 at the start, totals of
    // 900 and 1100 give drawdowns of 100 and 0.
    std::int64_t mark = init_cash;
    for (Row &row : total) {
        // The initial cash belongs to the portfolio, so it is added once per date and not once per
        // stock.
        row.cash = add(row.cash, init_cash);
        row.total_value = add(row.total_value, init_cash);
        mark = std::max(mark, row.total_value);
        row.highwatermark = mark;
        row.drawdown = sub(mark, row.total_value);
    }
    return total;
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
