// A stock's result rows brought to a portfolio's dates, as
// interpolate_df_result does it: the one carry of the portfolio's stocks,
// whether they are held in C++ or as tables.
#pragma once

#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/module_names.hpp"

#include <cstdint>
#include <functional>
#include <optional>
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

// The days of `closes` after the day `after` up to the day `until`, added to
// `days` as midnights: the days a stock traded in a gap of days not run.
void add_traded_days(const backtest::Closes &closes, std::int64_t after, std::int64_t until,
                     std::vector<std::int64_t> &days);
// The same from a request of its own: the days `code` traded after the day
// `after` up to the day `until`, its closes requested over them alone (an
// error of the request names the stock and the day `day`).
void request_traded_days(const ModuleNames &names, Close close, nb::handle code, std::int64_t after, std::int64_t until,
                         std::int64_t day, std::vector<std::int64_t> &days);

// A stock's closes for one carry: requested once, over the days from the
// earliest to the latest of `range`, when first needed (kept in `closes`,
// which may hold them already: a day asks for them before its dates are final).
const backtest::Closes &closes_once(const ModuleNames &names, nb::handle code, Close close,
                                    std::span<const std::int64_t> range, std::optional<backtest::Closes> &closes);

// `rows` (the stock's, in `order`) brought to the dates `walk` (see
// backtest::bring_to_dates), with the closes of closes_once when a row is
// added. `held_shares` is asked once, when a day after every row is added
// from `lots_from` on (a time stamp: the day a restatement counts from).
// Whether rows were added.
bool carry_rows(const ModuleNames &names, nb::handle code, Close close, std::vector<backtest::Row> &rows,
                backtest::RowOrder order, std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                const std::function<std::int64_t()> &held_shares, std::optional<backtest::Closes> &closes,
                std::optional<std::int64_t> lots_from = std::nullopt);

// A stock's result table (of the result dictionary's `key`) as a carry reads
// it: the stock code it holds, its rows as they stand, and their order; once
// carried, the table, written anew where a row was added (else the very
// table, renumbered from 0).
struct CarriedTable {
    nb::object code;
    std::vector<backtest::Row> rows;
    backtest::RowOrder order;
    nb::object table;
};
CarriedTable read_carried(nb::handle key, nb::handle result);

// `table` (read from `result`) brought to `walk` as carry_rows brings its rows.
void carry_table(const ModuleNames &names, Close close, nb::handle result, CarriedTable &table,
                 std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                 const std::function<std::int64_t()> &held_shares, std::optional<backtest::Closes> &closes,
                 std::optional<std::int64_t> lots_from = std::nullopt);

}  // namespace tulvan::backtest::host
