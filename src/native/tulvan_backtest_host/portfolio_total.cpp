#include "tulvan_backtest_host/portfolio_total.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/total.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

bool is_total(nb::handle key) { return nb::str(TOTAL).equal(key); }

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

PortfolioTotal::PortfolioTotal(nb::handle table) : state_(State::Table), given_(nb::borrow(table)) {}

nb::object PortfolioTotal::initial_cash(const ModuleNames &names, nb::handle argument) const {
    if (state_ == State::Rows) return int_object(backtest::initial_cash(rows_.front().cash, rows_.front().cashflow));
    if (state_ != State::Table || row_count(given_) == 0) return nb::borrow(argument);
    nb::object derived = names(RunName::calc_init_cash_from_df_result)(given_);
    if (!derived.is_none() && !PyLong_CheckExact(derived.ptr())) raise_expected_int(derived);
    return derived;
}

std::int64_t PortfolioTotal::cash(nb::handle init_cash) const {
    switch (state_) {
        case State::Table: return last_cash(given_);
        case State::Rows: return rows_.back().cash;
        default: return exact_int(init_cash);
    }
}

void PortfolioTotal::add_dates(std::vector<std::int64_t> &dates) const {
    if (state_ == State::Rows)
        for (const Row &row : rows_) dates.push_back(row.date);
    if (state_ == State::Table && !given_.is_none())
        for (std::int64_t date : read_days(given_)) dates.push_back(date);
}

void PortfolioTotal::sum(const PortfolioDates &dates, std::span<const backtest::DatedRows> stocks,
                         std::int64_t init_cash) {
    // the rows it keeps must sum the same stocks from the same initial cash
    const bool summed_so = state_ == State::Rows && summed_ && summed_cash_ == init_cash;
    std::size_t from = dates.total_kept();
    if (!summed_so || from > rows_.size()) from = 0;
    if (state_ != State::Rows) rows_.clear();
    backtest::sum_total(rows_, dates.all(), stocks, init_cash, from);
    state_ = State::Rows;
    given_ = nb::object();
    summed_ = true;
    summed_cash_ = init_cash;
    written_ = nb::object();
}

void PortfolioTotal::cash_row(std::int64_t day, std::int64_t cash) {
    const Row row = backtest::cash_row(dates::midnight(day), cash);
    if (state_ == State::Table) {
        given_ = write_result(given_, {&row, 1}, nb::str(TOTAL), table_types_of(given_, RESULT_TABLE));
    } else {
        rows_.push_back(row);
        state_ = State::Rows;
    }
    summed_ = false;
    written_ = nb::object();
}

void PortfolioTotal::hold_as_rows(nb::handle written) {
    if (state_ != State::Table) return;
    std::vector<Row> rows;
    if (!holds_readable([&] {
            rows = read_rows(given_);
            return !rows.empty() && holds_rows(given_, rows, nb::str(TOTAL), written);
        }))
        return;
    rows_ = std::move(rows);
    state_ = State::Rows;
    given_ = nb::object();
    summed_ = false;
    written_ = nb::object();
}

void PortfolioTotal::hold_as_table(const TableTypes &types) {
    if (state_ != State::Rows) return;
    given_ = table(types);
    state_ = State::Table;
    rows_.clear();
    summed_ = false;
    handed_ = HandedTable();
    written_ = nb::object();
}

nb::object PortfolioTotal::table(const TableTypes &types) {
    if (state_ == State::Table) return given_;
    if (!written_.is_valid()) {
        if (types.own) {
            if (!builder_) builder_.emplace();
            handed_ = HandedTable(builder_->result(rows_, nb::str(TOTAL)));
            written_ = nb::borrow(handed_.table());
        } else {
            handed_ = HandedTable();
            written_ = write_result(nb::none(), rows_, nb::str(TOTAL), types);
        }
    }
    return written_;
}

bool PortfolioTotal::holds(nb::handle df) const {
    if (state_ == State::Table) return df.is(given_);
    return handed_.holds(df, rows_, nb::str(TOTAL));
}

}  // namespace tulvan::backtest::host
