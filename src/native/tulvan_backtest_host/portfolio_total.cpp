/*
 * Keeps the portfolio's total as nothing, as a given table or as rows, and moves between these as
 * days are run. Summing always leaves rows, cash rows extend whichever kind there is, and
 * hold_as_rows and hold_as_table switch between table and rows. A table written from rows is kept
 * beside them and handed out again until the rows change. The initial cash of the last sum is
 * noted too, and decides whether the next sum may start from the rows at hand.
 */
#include "tulvan_backtest_host/portfolio_total.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/total.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

bool is_total(nb::handle key) { return nb::str(TOTAL).equal(key); }

// Sorts a copy of the dates, so the rows keep the table's order. Dates 3, 1, 3 sort to 1, 3, 3,
// where the equal neighbours show the repeat; with several repeats the earliest date is named.
std::vector<Row> read_stock_rows(nb::handle df_result, nb::handle key) {
    std::vector<Row> rows = read_rows(df_result);
    std::vector<std::int64_t> days;
    for (const Row &row : rows) days.push_back(row.date);
    std::sort(days.begin(), days.end());
    if (const auto twice = std::adjacent_find(days.begin(), days.end()); twice != days.end())
        raise(PyExc_ValueError,
              format("dict_df_result[{!r}]: DATE 열의 날짜 {} 이(가) 두 번 이상 존재",
                     key,
                     dates::iso_date(dates::day_of(*twice))));
    return rows;
}

nb::object PortfolioTotal::initial_cash(const ModuleNames &names, nb::handle argument) const {
    if (const Rows *made = std::get_if<Rows>(&held_))
        return int_object(backtest::initial_cash(made->rows.front().cash, made->rows.front().cashflow));
    const Given *given = std::get_if<Given>(&held_);
    if (!given || row_count(given->table) == 0) return nb::borrow(argument);
    nb::object derived = names(RunName::calc_init_cash_from_df_result)(given->table);
    // The exact check refuses bool and other subclasses of int as well; None is let through.
    if (!derived.is_none() && !PyLong_CheckExact(derived.ptr())) raise_expected_int(derived);
    return derived;
}

// The argument is read only where there is no total yet, so an unfit init_cash goes unnoticed here
// otherwise.
std::int64_t PortfolioTotal::cash(nb::handle init_cash) const {
    if (const Given *given = std::get_if<Given>(&held_)) return last_cash(given->table);
    if (const Rows *made = std::get_if<Rows>(&held_)) return made->rows.back().cash;
    return exact_int(init_cash);
}

void PortfolioTotal::add_dates(std::vector<std::int64_t> &dates) const {
    if (const Rows *made = std::get_if<Rows>(&held_))
        for (const Row &row : made->rows) dates.push_back(row.date);
    if (const Given *given = std::get_if<Given>(&held_); given && !given->table.is_none())
        for (std::int64_t date : read_days(given->table)) dates.push_back(date);
}

void PortfolioTotal::sum(const PortfolioDates::Day &dates, std::span<const backtest::DatedRows> stocks,
                         std::int64_t init_cash) {
    Rows summed;
    std::size_t from = 0;
    // the rows it keeps must sum the same stocks from the same initial cash
    if (Rows *made = std::get_if<Rows>(&held_); made && made->summed_from == init_cash) {
        summed.rows = std::move(made->rows);
        // With 8 rows and 5 dates kept, summing starts at 5; with 9 kept there are too few rows,
        // and it starts at 0.
        if (dates.total_kept() <= summed.rows.size()) from = dates.total_kept();
    }
    backtest::sum_total(summed.rows, dates.all(), stocks, init_cash, from);
    summed.summed_from = init_cash;
    // The new Rows carry no written table, so the next call of table() writes one from the new
    // sums.
    held_ = std::move(summed);
}

void PortfolioTotal::cash_rows(std::span<const std::int64_t> days, std::int64_t cash) {
    std::vector<Row> rows;
    rows.reserve(days.size());
    for (std::int64_t day : days) rows.push_back(backtest::cash_row(dates::midnight(day), cash));
    if (Given *given = std::get_if<Given>(&held_)) {
        // Written back in the column types the given table already has, so appending cash does not
        // change them.
        given->table = write_result(given->table, rows, nb::str(TOTAL), table_types_of(given->table, RESULT_TABLE));
    } else if (Rows *made = std::get_if<Rows>(&held_)) {
        made->rows.insert(made->rows.end(), rows.begin(), rows.end());
        // The appended rows are not sums of stocks, so the next sum must not keep them, and the
        // table written earlier lacks them.
        made->summed_from.reset();
        made->written = HandedTable();
    } else {
        held_ = Rows{std::move(rows), std::nullopt, HandedTable()};
    }
}

// A table that is empty, unreadable or different from what the run would write stays as given.
// Rows taken over count as not summed, so the first sum after this does them all.
void PortfolioTotal::hold_as_rows(nb::handle written) {
    const Given *given = std::get_if<Given>(&held_);
    if (!given) return;
    std::vector<Row> rows;
    if (holds_readable([&] {
            rows = read_rows(given->table);
            return !rows.empty() && holds_rows(given->table, rows, nb::str(TOTAL), written);
        }))
        held_ = Rows{std::move(rows), std::nullopt, HandedTable()};
}

void PortfolioTotal::hold_as_table(const TableTypes &types) {
    if (held_as_rows()) held_ = Given{table(types)};
}

// Needs a total to be present, as std::get throws without one. `types` matters only when a table
// is written: one already kept is returned whatever types are asked for.
nb::object PortfolioTotal::table(const TableTypes &types) {
    if (const Given *given = std::get_if<Given>(&held_)) return given->table;
    Rows &made = std::get<Rows>(held_);
    if (!made.written.table().is_valid()) {
        if (types.own) {
            if (!builder_) builder_.emplace();
            made.written = HandedTable(builder_->result(made.rows, nb::str(TOTAL)));
        } else {
            made.written = HandedTable::unread(write_result(nb::none(), made.rows, nb::str(TOTAL), types));
        }
    }
    return nb::borrow(made.written.table());
}

// A given table is matched by identity alone; one written from rows is also compared with the
// rows.
bool PortfolioTotal::holds(nb::handle df) const {
    if (const Given *given = std::get_if<Given>(&held_)) return df.is(given->table);
    if (const Rows *made = std::get_if<Rows>(&held_)) return made->written.holds(df, made->rows, nb::str(TOTAL));
    return false;
}

}  // namespace tulvan::backtest::host
