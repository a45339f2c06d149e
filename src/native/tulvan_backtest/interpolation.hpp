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

// The closes of one stock, as a price request gave them: its trading days in
// date order, each once, and the close of each; `fetched` is false when there
// was no request or it failed.
class Closes {
public:
    Closes() = default;
    Closes(std::vector<std::int64_t> dates, std::vector<std::int64_t> closes);

    bool fetched() const { return fetched_; }
    // The trading days (time stamps), ascending.
    std::span<const std::int64_t> dates() const { return dates_; }
    // The close of the day dated `date` (a time stamp); none without one.
    std::optional<std::int64_t> on(std::int64_t date) const;

private:
    bool fetched_ = false;
    std::vector<std::int64_t> dates_, closes_;  // searched by halving
};

// Whether a stock's rows are known to stand in ascending date order, each date
// once (they are then searched by halving), or may stand in an order of their own.
enum class RowOrder : std::uint8_t { OwnOrder, Ascending };

// A stock's rows in table order, and their order.
struct DatedRows {
    std::span<const Row> rows;
    RowOrder order;
};

// Whether bringing the rows to `dates` adds a row, so that it needs the stock's closes.
bool lacks_dates(DatedRows stock, std::span<const std::int64_t> dates);

// A stock's rows (not empty) brought to a list of dates (time stamps), each
// date taken in list order at its calendar day:
// - a date before the first row's gets a zero row, priced at that day's close;
//   the zero rows go first, in list order;
// - a day after every row gets a row carried from the last row: its holding,
//   the share count from the lots (`held_shares`, so that a split or a
//   consolidation restates the average price), valued at the day's close;
//   but a day before `lots_from` (the day the lots were restated for) keeps
//   the last row's holding, as a day between two rows does;
// - a day between two rows gets a row carried from the latest row before it,
//   placed right after that row;
// - a day the rows hold (one added before included) gets nothing.
// A halted stock has no close on its day: a carried row keeps the price it is
// carried from, a zero row is priced 0. Without closes at all new rows are priced 0.
// The rows stay ascending where they were and the dates are.
void bring_to_dates(std::vector<Row> &rows, RowOrder order, std::span<const std::int64_t> dates, const Closes &closes,
                    const std::function<std::int64_t()> &held_shares,
                    std::optional<std::int64_t> lots_from = std::nullopt);

}  // namespace tulvan::backtest
