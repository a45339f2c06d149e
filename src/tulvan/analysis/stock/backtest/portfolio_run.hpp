// A portfolio's days as the portfolio module makes them: the day's order list
// (shared by the one-day function and the runs), and a whole run kept in C++
// from one day to the next.
#pragma once

#include "frame.hpp"
#include "stock_run.hpp"
#include "tables.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/portfolio.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_native/host.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tulvan::portfolio {

namespace nb = nanobind;
using namespace nb::literals;
using backtest::Row;

inline constexpr const char *TOTAL = "TOTAL";

inline bool is_total(nb::handle key) { return nb::str(TOTAL).equal(key); }

// A stock with no price for the day (a halt): the single-stock update finds no
// trading day after its last row ("해당 날짜의 주식 가격이 존재하지 않음"), or,
// from the second day of a halt, no row at all ("데이터 없음").
inline bool is_halt(nb::python_error &error) {
    if (!error.matches(PyExc_ValueError)) return false;
    nb::str text(error.value());
    return text.equal(nb::str("해당 날짜의 주식 가격이 존재하지 않음")) || text.equal(nb::str("데이터 없음"));
}

inline bool compares(nb::handle value, int operation) {
    const int result = PyObject_RichCompareBool(value.ptr(), nb::int_(0).ptr(), operation);
    if (result < 0) throw nb::python_error();
    return result == 1;
}

// The portfolio's cash limit, which applies only when allow_loan is False
// itself: an order whose cash flow would take the cash below zero is reported
// (true), and its stock's day is then run again without it.
inline bool over_cash_limit(const frame::Names &names, nb::handle logger, nb::handle allow_loan, nb::handle code,
                            std::int64_t day, std::int64_t cash, std::int64_t cash_flow) {
    if (backtest::add(cash, cash_flow) >= 0 || allow_loan.ptr() != Py_False) return false;
    frame::report(names, logger, backtest::dated_report(backtest::Refusal::NotAllowLoan, frame::text(code), day));
    frame::info(logger, backtest::RECOMPUTE_LINE);
    return true;
}

// A stock's closes from the day of `first` to the day of `last` (time stamps),
// in one request; a failed request gives none, leaving the rows they were for unpriced.
inline backtest::Closes closes_between(const frame::Names &names, nb::handle code, std::int64_t first,
                                       std::int64_t last) {
    try {
        nb::object daily_stock = names("daily_stock");
        return tables::read_closes(daily_stock(code, frame::date_of_day(names, dates::day_of(first)),
                                               frame::date_of_day(names, dates::day_of(last))));
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return {};
}

// int(quantity), truncating; any failure is the day's value error.
inline nb::object whole_quantity(nb::handle quantity) {
    PyObject *whole = PyNumber_Long(quantity.ptr());
    if (!whole) {
        PyErr_Clear();
        raise(PyExc_ValueError, nb::str("주문수량 오류: {}").format(quantity));
    }
    return nb::steal(whole);
}

// The orders a day executes, in the order it executes them: the sells, then
// the buys, each in list order (quantities of 0 dropped); codes outside the
// stock-code list reported and dropped, then every order of a code ordered
// more than once (one report per code).
inline nb::list day_orders(const frame::Names &names, nb::handle logger, nb::handle symbols_and_orders) {
    nb::list sells, buys;
    for (nb::handle pair : symbols_and_orders) {
        nb::object quantity = pair[nb::int_(1)];
        if (compares(quantity, Py_GT)) buys.append(pair);
        else if (compares(quantity, Py_LT)) sells.append(pair);
    }
    nb::list kept;
    nb::object symbols = names("_get_stock_symbols")();
    for (nb::handle pair : sells + buys) {
        nb::object code = unpack(pair, 2)[0];
        if (contains(symbols, code))
            kept.append(pair);
        else
            frame::report(names, logger, backtest::undated_report(backtest::Refusal::InvalidSymbol, frame::text(code)));
    }
    if (nb::len(kept) == 0) return kept;
    nb::dict counts;
    for (nb::handle pair : kept) {
        nb::object code = pair[nb::int_(0)];
        counts[code] = nb::int_(contains(counts, code) ? nb::cast<int>(counts[code]) + 1 : 1);
    }
    nb::list repeated;
    for (auto [code, count] : counts)
        if (nb::cast<int>(count) > 1) {
            frame::report(names, logger,
                          backtest::undated_report(backtest::Refusal::DuplicatedSymbolInPort, frame::text(code)));
            repeated.append(code);
        }
    nb::list single;
    for (nb::handle pair : kept)
        if (!contains(repeated, pair[nb::int_(0)])) single.append(pair);
    return single;
}

// What every day of a run is given besides its orders and its date.
struct DayArguments {
    nb::handle init_cash, allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick,
        use_notadj, logger;
};

// A portfolio run whose state stays in C++ between its days: each stock's run
// (rows and lots), the union of the tables' dates and the "TOTAL" rows. One
// day() does what one call of backtest_update_stock_port_daily does to the
// dictionaries the day before returned, with the same price requests,
// stock-code lists, warnings and log lines in the same order, but continues
// every table where it stands instead of reading and writing it again; the
// dictionaries are built when asked for.
//
// `names` are the portfolio module's, `stock_names` those of refem, whose
// update the stocks' days stand for.
class PortfolioRun {
public:
    PortfolioRun(const frame::Names &names, const frame::Names &stock_names, const DayArguments &with,
                 nb::dict result_types, nb::dict position_types)
        : names_(names), stock_names_(stock_names), with_(with), result_types_(std::move(result_types)),
          position_types_(std::move(position_types)),
          costs_(frame::costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                              PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0))) {}

    void day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close) {
        for (Stock &stock : stocks_) stock.stored = false;
        nb::list orders = day_orders(names_, with_.logger, symbols_and_orders);
        // the initial cash "TOTAL" was started from (calc_init_cash_from_df_result), else the argument
        const std::int64_t init_cash = total_.empty() ? tables::exact_int(with_.init_cash)
                                                      : backtest::sub(total_.front().cash, total_.front().cashflow);
        std::int64_t cash = total_.empty() ? init_cash : total_.back().cash;
        for (Stock &stock : stocks_) stock.rows_before = stock.run->rows().size();

        if (nb::len(orders) == 0) {
            // every stock brought to the day; a halted one is left to the carrying below
            for (Stock &stock : stocks_) {
                try {
                    update(stock, 0, day, trade_close);
                    stock.stored = true;
                } catch (nb::python_error &error) {
                    if (!is_halt(error)) throw;
                }
            }
        } else {
            for (nb::handle pair : orders) cash = backtest::add(cash, ordered(pair, day, trade_close, cash));
        }

        const std::size_t known_dates = dates_.size();
        const bool in_order = add_dates(day);
        if (stocks_.empty()) {
            // cash alone: the day's row after those "TOTAL" has
            total_.push_back(backtest::cash_row(dates::midnight(day), cash));
            total_from_stocks_ = false;
            return;
        }
        for (Stock &stock : stocks_) carry(stock, in_order ? known_dates : 0);
        std::vector<std::span<const Row>> tables;
        for (const Stock &stock : stocks_) tables.emplace_back(stock.run->rows());
        if (in_order && total_from_stocks_ && total_init_cash_ == init_cash && total_.size() == known_dates) {
            backtest::append_total_rows(total_, tables, dates_.size() - known_dates, init_cash);
        } else {
            total_ = backtest::total_rows(tables, init_cash);
            total_from_stocks_ = true;
            total_init_cash_ = init_cash;
        }
    }

    // The (empty) dictionaries the run starts from, as an order function is handed them before the first day.
    void start_from(nb::dict results, nb::dict positions) {
        results_ = std::move(results);
        positions_ = std::move(positions);
    }

    // The dictionaries as backtest_update_stock_port_daily would have returned
    // them today: every result table new; a position table new for each stock
    // the day stored, the one handed out before otherwise. The run remembers
    // them, to see whether they come back as they went (unchanged()).
    std::pair<nb::dict, nb::dict> hand_out() {
        results_ = nb::dict();
        positions_ = nb::dict();
        for (Stock &stock : stocks_) {
            stock.result_table = stock.run->result_table();
            if (stock.stored || !stock.position_table.is_valid()) stock.position_table = stock.run->position_table();
            results_[stock.code] = stock.result_table;
            positions_[stock.code] = stock.position_table;
        }
        total_table_ = tables::write_result(nb::none(), total_, nb::str(TOTAL), result_types_);
        results_[TOTAL] = total_table_;
        return {results_, positions_};
    }

    // Whether the dictionaries are those hand_out() made (empty ones before the
    // first day) as they went: the same keys in the same order, the same
    // tables, each still holding what the run holds. An order function is
    // handed them and may change them; the run goes on from the day function
    // then. (The run's column types are those the writer makes, so its tables
    // are written in them.)
    bool unchanged(nb::handle results, nb::handle positions) const {
        if (!results.is(results_) || !positions.is(positions_)) return false;
        const std::size_t stocks = stocks_.size();
        if (nb::len(results) != (total_table_.is_valid() ? stocks + 1 : 0) || nb::len(positions) != stocks)
            return false;
        std::size_t i = 0;
        for (auto [key, table] : nb::borrow<nb::dict>(results)) {
            if (i == stocks) {
                // "TOTAL", last; the position tables are still to be compared
                if (!is_total(key) || !table.is(total_table_) ||
                    !tables::holds_rows(table, total_, nb::str(TOTAL), result_types_))
                    return false;
                continue;
            }
            const Stock &stock = stocks_[i++];
            if (!key.is(stock.code) || !table.is(stock.result_table) ||
                !tables::holds_rows(table, stock.run->rows(), stock.code, result_types_))
                return false;
        }
        i = 0;
        for (auto [key, table] : nb::borrow<nb::dict>(positions)) {
            const Stock &stock = stocks_[i++];
            if (!key.is(stock.code) || !table.is(stock.position_table) ||
                !tables::holds_lots(table, stock.run->lots(), stock.code, position_types_))
                return false;
        }
        return true;
    }

private:
    struct Stock {
        nb::object code;
        std::unique_ptr<StockRun> run;
        std::size_t rows_before = 0;  // its rows when the day began
        std::size_t covered = 0;      // the union's dates it has a row for, from the first on
        bool stored = false;          // the day stored its update's tables
        nb::object result_table, position_table;  // as last handed out
    };

    Stock make_stock(nb::handle code) const {
        Stock stock{nb::borrow(code),
                    std::make_unique<StockRun>(stock_names_, code, with_.logger, costs_, true,
                                               is_true(with_.use_notadj), 0)};
        stock.run->start(result_types_, position_types_);
        return stock;
    }

    // The single-stock update of one stock, as the portfolio calls it (its
    // own argument tests first); false for a code outside its list.
    bool update(Stock &stock, std::int64_t order, std::int64_t day, bool trade_close) {
        if (!PyUnicode_CheckExact(stock.code.ptr())) frame::raise_argument_type("symbol", "str", stock.code);
        if (!PyLong_CheckExact(with_.slippage_tick.ptr()))
            frame::raise_argument_type("slippage_tick", "int", with_.slippage_tick);
        return stock.run->update(day, order, trade_close);
    }

    // One order of a day with orders; returns the cash it moved.
    std::int64_t ordered(nb::handle pair, std::int64_t day, bool trade_close, std::int64_t cash) {
        const std::vector<nb::object> item = unpack(pair, 2);
        const std::int64_t order = tables::exact_int(whole_quantity(item[1]));
        const auto found = index_.find(item[0]);
        Stock fresh;
        const bool known = found.has_value();
        if (!known) fresh = make_stock(item[0]);
        Stock &stock = known ? stocks_[*found] : fresh;

        StockRun::Saved before = stock.run->save();
        update(stock, order, day, trade_close);
        std::int64_t cash_flow = last_cash_flow(stock);
        if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, day, cash, cash_flow)) {
            stock.run->restore(std::move(before));
            update(stock, 0, day, trade_close);
            cash_flow = 0;
        }
        stock.stored = true;
        if (!known) {
            index_.add(stock.code, stocks_.size());
            stocks_.push_back(std::move(fresh));
        }
        return cash_flow;
    }

    // CASHFLOW of the stock table's last row (the host's IndexError without rows).
    static std::int64_t last_cash_flow(const Stock &stock) {
        if (stock.run->rows().empty()) raise(PyExc_IndexError, "single positional indexer is out-of-bounds");
        return stock.run->rows().back().cashflow;
    }

    // The day's dates joined to the union: those of the rows the updates wrote,
    // or the day itself for a portfolio of cash alone. False when one falls
    // before a date the union had (the tables are then brought to it whole).
    bool add_dates(std::int64_t day) {
        std::vector<std::int64_t> added;
        for (const Stock &stock : stocks_) {
            const auto &rows = stock.run->rows();
            for (std::size_t i = stock.rows_before; i < rows.size(); ++i) added.push_back(rows[i].date);
        }
        if (stocks_.empty()) added.push_back(dates::midnight(day));
        std::sort(added.begin(), added.end());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        if (dates_.empty() || added.empty() || added.front() > dates_.back()) {
            dates_.insert(dates_.end(), added.begin(), added.end());
            return true;
        }
        std::vector<std::int64_t> merged;
        std::set_union(dates_.begin(), dates_.end(), added.begin(), added.end(), std::back_inserter(merged));
        const bool grew = merged.size() != dates_.size();
        dates_ = std::move(merged);
        return !grew;
    }

    // interpolate_df_result on the stock's table: a row for each date of the
    // union it lacks. It had every date before `known` (the union's first
    // dates), so only the later ones are looked for.
    void carry(Stock &stock, std::size_t known) {
        std::vector<Row> &rows = stock.run->rows();
        // read_stock_code on a table without rows: the table library's KeyError
        if (rows.empty()) raise(PyExc_KeyError, nb::int_(0));
        if (stock.covered < known) known = 0;
        std::vector<std::int64_t> missing;
        const auto own = std::lower_bound(rows.begin(), rows.end(), known == 0 ? INT64_MIN : dates_[known - 1] + 1,
                                          [](const Row &row, std::int64_t date) { return row.date < date; });
        std::vector<std::int64_t> have;
        for (auto row = own; row != rows.end(); ++row) have.push_back(row->date);
        std::set_difference(dates_.begin() + static_cast<std::ptrdiff_t>(known), dates_.end(), have.begin(),
                            have.end(), std::back_inserter(missing));
        stock.covered = dates_.size();
        if (missing.empty()) return;

        // the stock's closes over the union's whole range, once
        const backtest::Closes closes = closes_between(names_, stock.code, dates_.front(), dates_.back());
        const backtest::Lots &lots = stock.run->lots();
        backtest::fill_days(rows, missing, closes, [&] { return backtest::total_qty(lots); });
        stock.run->rows_changed();
    }

    // The stocks by code, with the host's own key equality.
    class Index {
    public:
        std::optional<std::size_t> find(nb::handle code) const {
            PyObject *found = PyDict_GetItemWithError(positions_.ptr(), code.ptr());
            if (!found) {
                if (PyErr_Occurred()) throw nb::python_error();
                return std::nullopt;
            }
            return nb::cast<std::size_t>(nb::handle(found));
        }
        void add(nb::handle code, std::size_t position) { positions_[code] = position; }

    private:
        nb::dict positions_;
    };

    frame::Names names_, stock_names_;
    DayArguments with_;
    nb::dict result_types_, position_types_;
    backtest::Costs costs_;
    std::vector<Stock> stocks_;  // in the order the dictionaries hold them
    Index index_;
    std::vector<std::int64_t> dates_;  // every table's dates, ascending
    std::vector<Row> total_;
    bool total_from_stocks_ = false;
    std::int64_t total_init_cash_ = 0;
    // what hand_out() last made; empty dictionaries before the first day
    nb::dict results_, positions_;
    nb::object total_table_;
};

}  // namespace tulvan::portfolio
