// A portfolio's "TOTAL": the table of the stocks summed date by date, or of
// its cash alone while it holds no stock.
#pragma once

#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/module_names.hpp"
#include "tulvan_backtest_host/portfolio_dates.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tulvan::backtest::host {

inline constexpr const char *TOTAL = "TOTAL";

bool is_total(nb::handle key);

// The rows of a stock's result table (the stock `key` of the result
// dictionary), each date once: a date twice would be summed twice into "TOTAL"
// (a ValueError naming the stock, the column and the date).
std::vector<Row> read_stock_rows(nb::handle df_result, nb::handle key);

// "TOTAL" as a day reads and writes it, in one of three kinds: absent (no
// dictionary held one), the table a day was given, or rows the run made
// (summed from its stocks, or a cash row appended), written when handed out.
class PortfolioTotal {
public:
    // None yet.
    PortfolioTotal() = default;
    // The table given under "TOTAL".
    explicit PortfolioTotal(nb::handle table) : held_(Given{nb::borrow(table)}) {}

    bool present() const { return !std::holds_alternative<Absent>(held_); }
    bool held_as_rows() const { return std::holds_alternative<Rows>(held_); }

    // The initial cash "TOTAL" was started from (calc_init_cash_from_df_result
    // of a table with rows, by `names`), else `argument`; None passes here, and
    // the summation refuses it.
    nb::object initial_cash(const ModuleNames &names, nb::handle argument) const;

    // The portfolio's cash as the day begins: the last CASH of "TOTAL" (the
    // host's IndexError for a table without rows), else the initial cash.
    std::int64_t cash(nb::handle init_cash) const;

    // Its dates, added to `dates`.
    void add_dates(std::vector<std::int64_t> &dates) const;

    // The stocks summed over the day's dates (see sum_total): the rows of the
    // dates every stock held as the day began (dates.total_kept()) kept, when
    // the last day summed them from the same initial cash.
    void sum(const PortfolioDates::Day &dates, std::span<const backtest::DatedRows> stocks, std::int64_t init_cash);

    // A portfolio of cash alone: a row of `cash` for each of `days` (in date
    // order), after those it has.
    void cash_rows(std::span<const std::int64_t> days, std::int64_t cash);

    // Rows in place of the table given, where it holds just what the run would
    // write (`written`: the column types it writes).
    void hold_as_rows(nb::handle written);
    // The table in place of rows, written in `types`: the next day reads it as a day given it would.
    void hold_as_table(const TableTypes &types);

    // The table as a day returns it: written from the rows in `types` (made
    // anew once rows change), or the table given.
    nb::object table(const TableTypes &types);
    // Whether `df` is the table last handed out, still holding what the run holds.
    bool holds(nb::handle df) const;

private:
    struct Absent {};
    struct Given {
        nb::object table;
    };
    struct Rows {
        std::vector<Row> rows;
        std::optional<std::int64_t> summed_from;  // the initial cash the stocks were summed from; none: not summed
        HandedTable written;                      // the table written from the rows as they stand, once handed out
    };

    std::variant<Absent, Given, Rows> held_;
    std::optional<TableBuilder> builder_;  // made when a table is first built, kept for the next
};

}  // namespace tulvan::backtest::host
