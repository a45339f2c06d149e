#include "tulvan_backtest/interpolation.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/rows_fault.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace tulvan::backtest {

Closes::Closes(std::vector<std::int64_t> dates, std::vector<std::int64_t> closes)
    : fetched_(true), dates_(std::move(dates)), closes_(std::move(closes)) {}

std::optional<std::int64_t> Closes::on(std::int64_t date) const {
    const auto found = std::lower_bound(dates_.begin(), dates_.end(), date);
    if (found == dates_.end() || *found != date) return std::nullopt;
    return closes_[found - dates_.begin()];
}

namespace {

// The first date and the latest of a stock's rows, and whether a day is among them.
class RowDates {
public:
    RowDates(std::span<const Row> rows, RowOrder order) : rows_(rows), ascending_(order == RowOrder::Ascending) {
        // a table without rows fails earlier, as its stock code is read: no test reaches this
        if (rows.empty()) throw RowsFault("df_result: 행이 없어 맞출 날짜가 없음");
        first_ = latest_ = rows.front().date;
        if (ascending_) {
            latest_ = rows.back().date;
            return;
        }
        for (const Row &row : rows) {
            first_ = std::min(first_, row.date);
            latest_ = std::max(latest_, row.date);
            present_.insert(row.date);
        }
    }

    std::int64_t first() const { return first_; }
    std::int64_t latest() const { return latest_; }

    bool holds(std::int64_t date) const {
        if (!ascending_) return present_.contains(date);
        const auto found = std::lower_bound(rows_.begin(), rows_.end(), date, by_date);
        return found != rows_.end() && found->date == date;
    }

    // The position right after the latest row before `date` (not held, later than the first).
    std::size_t after_latest_before(std::int64_t date) const {
        if (ascending_) return std::lower_bound(rows_.begin(), rows_.end(), date, by_date) - rows_.begin();
        std::size_t before = rows_.size();
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].date < date && (before == rows_.size() || rows_[i].date > rows_[before].date)) before = i;
        return before + 1;
    }

    // A row was added for `date`: the rows are now `rows`.
    void added(std::span<const Row> rows, std::int64_t date) {
        rows_ = rows;
        latest_ = std::max(latest_, date);
        if (!ascending_) present_.insert(date);
    }

private:
    static bool by_date(const Row &row, std::int64_t date) { return row.date < date; }

    std::span<const Row> rows_;
    bool ascending_;
    std::int64_t first_, latest_;
    std::unordered_set<std::int64_t> present_;  // out of order rows only
};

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

// A day after every row: the holding as the lots now stand (`position`
// shares), the average price restated when a split or consolidation changed
// the count.
Row carried_after(const Row &last, std::int64_t date, const Closes &closes, std::int64_t position) {
    const double avg_price =
        last.position == 0 || position == 0 ? 0.0 : last.avg_price / (static_cast<double>(position) / last.position);
    return carried(last, date, carried_price(last, date, closes), position, avg_price);
}

// A day between two rows, or before the day the lots were restated for: the holding of the row before it,
// not the lots (they hold the later trades, or the restatement).
Row carried_between(const Row &before, std::int64_t date, const Closes &closes) {
    return carried(before, date, carried_price(before, date, closes), before.position, before.avg_price);
}

}  // namespace

bool lacks_dates(DatedRows stock, std::span<const std::int64_t> dates) {
    const RowDates held(stock.rows, stock.order);
    for (std::int64_t item : dates)
        if (item < held.first() || !held.holds(dates::midnight(dates::day_of(item)))) return true;
    return false;
}

void bring_to_dates(std::vector<Row> &rows, RowOrder order, std::span<const std::int64_t> dates, const Closes &closes,
                    const std::function<std::int64_t()> &held_shares, std::optional<std::int64_t> lots_from) {
    RowDates held(rows, order);
    std::vector<Row> zeros;
    for (std::int64_t item : dates) {
        const std::int64_t date = dates::midnight(dates::day_of(item));
        if (item < held.first()) {
            zeros.push_back(zero_row(date, closes));
            continue;
        }
        if (held.holds(date)) continue;
        if (date > held.latest()) {
            // the lots restated for a later day did not hold then
            rows.push_back(lots_from && date < *lots_from ? carried_between(rows.back(), date, closes)
                                                          : carried_after(rows.back(), date, closes, held_shares()));
        } else {
            const std::size_t after = held.after_latest_before(date);
            const Row from = rows[after - 1];
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(after), carried_between(from, date, closes));
        }
        held.added(rows, date);
    }
    rows.insert(rows.begin(), zeros.begin(), zeros.end());
}

}  // namespace tulvan::backtest
