// A stock's result rows brought to a portfolio's dates, as
// interpolate_df_result does it: the one carry of the portfolio's stocks,
// whether they are held in C++ or as tables.
#pragma once

#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/module_names.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tulvan::backtest::host {

// The order rows stand in: ascending by date, each day once, or their own.
backtest::RowOrder row_order(std::span<const backtest::Row> rows);

// The close a carried day is valued at: the adjusted one (CLOSE), or, in a run
// that trades at actual prices, the actual one (CLOSE_NOTADJ), as its updates
// value the days they run.
enum class Close : std::uint8_t { Adjusted, Actual };

// The close of a run's carried days, by its use_notadj.
Close close_of(nb::handle use_notadj);

// A stock's closes from the day of `first` to the day of `last` (time
// stamps), in one request. A stock with no prices in the range, or unknown to
// the stock lists, has none (the rows they were for are priced 0); every other
// failure of the request is raised as it came.
backtest::Closes closes_between(const ModuleNames &names, nb::handle code, std::int64_t first, std::int64_t last,
                                Close close);

// `rows` (the stock's, in `order`) brought to the dates `walk` (see
// backtest::bring_to_dates), the closes fetched once, over the days from the
// earliest to the latest of `range`, when a row is added. `held_shares` is
// asked once, when a day after every row is added. Whether rows were added.
bool carry_rows(const ModuleNames &names, nb::handle code, Close close, std::vector<backtest::Row> &rows,
                backtest::RowOrder order, std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                const std::function<std::int64_t()> &held_shares);

// A stock's result table (of the result dictionary's `key`) brought to `walk`
// as carry_rows brings its rows, with the stock code the table holds: its rows
// as they now stand, in their order, and the table, written anew where a row
// was added (else the very table, renumbered from 0).
struct CarriedTable {
    nb::object table;
    std::vector<backtest::Row> rows;
    backtest::RowOrder order;
};
CarriedTable carry_table(const ModuleNames &names, nb::handle key, Close close, nb::handle result,
                         std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                         const std::function<std::int64_t()> &held_shares);

}  // namespace tulvan::backtest::host
