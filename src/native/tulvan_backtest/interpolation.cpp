#include "tulvan_backtest/interpolation.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace tulvan::backtest {

Closes::Closes(std::vector<std::int64_t> dates, std::vector<std::int64_t> closes)
    : fetched_(true),
      ascending_(std::is_sorted(dates.begin(), dates.end())),
      dates_(std::move(dates)),
      closes_(std::move(closes)) {}

std::optional<std::int64_t> Closes::on(std::int64_t date) const {
    if (ascending_) {
        const auto found = std::lower_bound(dates_.begin(), dates_.end(), date);
        if (found == dates_.end() || *found != date) return std::nullopt;
        return closes_[found - dates_.begin()];
    }
    for (std::size_t i = 0; i < dates_.size(); ++i)
        if (dates_[i] == date) return closes_[i];
    return std::nullopt;
}

namespace {

// A stock's rows are never empty where they are brought to dates.
void require_rows(std::span<const Row> rows) {
    if (rows.empty()) throw std::invalid_argument("a stock table without rows has no dates to bring");
}

std::int64_t first_date(std::span<const Row> rows) {
    require_rows(rows);
    std::int64_t first = rows.front().date;
    for (const Row &row : rows) first = std::min(first, row.date);
    return first;
}

// The day of a list item as a time stamp at midnight (checked: the range's first day has none).
std::int64_t day_stamp(std::int64_t date) { return mul(dates::day_of(date), dates::NS_PER_DAY); }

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
    row.profit = add(from.profit, sub(row.total_value, from.total_value));
    row.highwatermark = std::max(from.highwatermark, row.total_value);
    row.drawdown = sub(row.highwatermark, row.total_value);
    return row;
}

// A day before the stock's first row: nothing held, priced at the day's close (0 without one).
Row zero_row(std::int64_t date, const Closes &closes) {
    Row zero{};
    zero.date = date;
    zero.price = closes.on(date).value_or(0);
    return zero;
}

// The price of a carried day: its close; a halted day keeps the price carried
// from, a failed request prices it 0.
std::int64_t carried_price(const Row &from, std::int64_t date, const Closes &closes) {
    return closes.on(date).value_or(closes.fetched() ? from.price : 0);
}

// A day after the last row: the holding as the lots now stand (`position`
// shares), the average price restated when a split or consolidation changed
// the count.
Row carried_after(const Row &last, std::int64_t date, const Closes &closes, std::int64_t position) {
    const double avg_price =
        last.position == 0 || position == 0 ? 0.0 : last.avg_price / (static_cast<double>(position) / last.position);
    return carried(last, date, carried_price(last, date, closes), position, avg_price);
}

// A day between two rows: the holding of the row before it, not the lots (they hold the later trades).
Row carried_between(const Row &before, std::int64_t date, const Closes &closes) {
    return carried(before, date, carried_price(before, date, closes), before.position, before.avg_price);
}

}  // namespace

bool needs_closes(std::span<const Row> rows, std::span<const std::int64_t> dates) {
    const std::int64_t first = first_date(rows);
    std::unordered_set<std::int64_t> present;
    for (const Row &row : rows) present.insert(row.date);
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
        if (item < first) {
            zeros.push_back(zero_row(date, closes));
            continue;
        }
        if (present.contains(date)) continue;
        if (date > latest) {
            table.push_back(carried_after(table.back(), date, closes, held_shares()));
            latest = date;
        } else {
            // the row with the greatest date before it, wherever it stands
            auto before = table.end();
            for (auto row = table.begin(); row != table.end(); ++row)
                if (row->date < date && (before == table.end() || row->date > before->date)) before = row;
            if (before == table.end()) {
                // no row before its day (the first row is later that day): a day before the stock's first
                zeros.push_back(zero_row(date, closes));
            } else {
                const Row from = *before;
                table.insert(before + 1, carried_between(from, date, closes));
            }
        }
        present.insert(date);
    }
    zeros.insert(zeros.end(), table.begin(), table.end());
    return zeros;
}

void fill_days(std::vector<Row> &rows, std::span<const std::int64_t> missing, const Closes &closes,
               const std::function<std::int64_t()> &held_shares) {
    require_rows(rows);
    const std::int64_t first = rows.front().date;
    std::vector<Row> zeros;
    const auto by_date = [](std::int64_t date, const Row &row) { return date < row.date; };
    for (std::int64_t date : missing) {
        if (date < first) {
            zeros.push_back(zero_row(date, closes));
        } else if (date > rows.back().date) {
            rows.push_back(carried_after(rows.back(), date, closes, held_shares()));
        } else {
            const auto after = std::upper_bound(rows.begin(), rows.end(), date, by_date);
            if (after == rows.begin()) {
                zeros.push_back(zero_row(date, closes));  // rows out of date order: none before it
                continue;
            }
            const Row before = *(after - 1);
            rows.insert(after, carried_between(before, date, closes));
        }
    }
    rows.insert(rows.begin(), zeros.begin(), zeros.end());
}

}  // namespace tulvan::backtest
