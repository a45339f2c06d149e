// A stock's result table brought to a portfolio's dates: the rows it lacks,
// zero rows before its first and rows carried from the day before otherwise.
#pragma once

#include "tulvan_backtest/day.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tulvan::backtest {

// The closes of one stock, as a price request gave them (its DATE and CLOSE
// columns, in its row order); `fetched` is false when there was no request or
// it failed.
class Closes {
public:
    Closes() = default;
    Closes(std::vector<std::int64_t> dates, std::vector<std::int64_t> closes);

    bool fetched() const { return fetched_; }
    // The close of the first row dated `date` (a time stamp); none without one.
    std::optional<std::int64_t> on(std::int64_t date) const;

private:
    bool fetched_ = false;
    bool ascending_ = false;  // dates in order: searched by halving
    std::vector<std::int64_t> dates_, closes_;
};

// Whether bringing `rows` to `dates` (time stamps) needs the stock's closes:
// a date before the first row's, or a day the table lacks.
bool needs_closes(std::span<const Row> rows, std::span<const std::int64_t> dates);

// One stock's rows (non-empty, in table order) with a row for every date:
// - a date before the first row's gets a zero row priced at that day's close;
// - a day after the last row gets a carried row: the holding of the last row
//   (its share count from the lots, `held_shares`, so a split or consolidation
//   restates the average price), valued at the day's close;
// - a day between two rows gets a row carried from the row before it in date
//   order, and is placed there.
// A halted stock has no close on its day: a carried row keeps the price it is
// carried from, a zero row is priced 0. Without closes at all new rows are priced 0.
// The zero rows come first, in list order; the rest keeps the table's order.
std::vector<Row> interpolate(std::span<const Row> rows, std::span<const std::int64_t> dates, const Closes &closes,
                             const std::function<std::int64_t()> &held_shares);

// The rows `missing` (ascending time stamps, none of them in `rows`) added to a
// stock's rows in date order, as interpolate() would make them: zero rows
// before the first row, rows carried from the row before each day otherwise
// (the last row's holding restated by the lots' share count).
void fill_days(std::vector<Row> &rows, std::span<const std::int64_t> missing, const Closes &closes,
               const std::function<std::int64_t()> &held_shares);

}  // namespace tulvan::backtest
