// A portfolio's days as the portfolio module makes them: the day's order list,
// and a portfolio kept from one day to the next, which both the one-day
// function and the runs over a period are made of.
#pragma once

#include "frame.hpp"
#include "stock_run.hpp"
#include "tables.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/portfolio.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_dates/dates.hpp"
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

// A stock's rows with a row for every date (time stamps, ascending), the
// closes fetched once over the dates' range when a new row needs them; the
// rows as they were (and false) when none is missing.
struct Interpolated {
    std::vector<Row> rows;
    bool changed;  // rows were added
};

inline Interpolated bring_to_dates(const frame::Names &names, nb::handle code, std::vector<Row> rows,
                                   nb::handle df_position, std::span<const std::int64_t> dates) {
    if (!backtest::needs_closes(rows, dates)) return {std::move(rows), false};
    const auto [first, last] = std::minmax_element(dates.begin(), dates.end());
    const backtest::Closes closes = closes_between(names, code, *first, *last);
    auto held_shares = [&] { return tables::read_held_shares(df_position); };
    return {backtest::interpolate(rows, dates, closes, held_shares), true};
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

// What every day of a portfolio is given besides its orders and its date.
struct DayArguments {
    nb::handle init_cash, allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick,
        use_notadj, logger;
};

// The column types of an empty table when they are those the writer makes (none otherwise).
inline std::optional<nb::dict> made_types(nb::handle df, const ColumnTable &table) {
    nb::dict types = tables::column_types(df);
    for (const Column &column : table) {
        nb::str name(column.name);
        if (!contains(types, name) || !types[name].equal(tables::made_type(column.type))) return std::nullopt;
    }
    return types;
}

// A portfolio from one day to the next: what backtest_update_stock_port_daily
// does to the dictionaries it is given, one day() per call, with the same
// price requests, stock-code lists, warnings and log lines in the same order.
//
// Each stock, and "TOTAL", is held in one of two ways. As tables: the very
// table objects of the dictionaries, updated through the single-stock update
// and brought to the portfolio's dates as a day reads and writes them; this is
// how the one-day function holds the dictionaries it is given. Or in C++: the
// rows and lots of a StockRun (the "TOTAL" rows), continued where they stand
// and written only when the dictionaries are handed out; a run over a period
// holds so the stocks it starts, and the tables it takes over that hold just
// what it would write (see StockRun::take_over).
class PortfolioRun {
public:
    // `call`: the portfolio function at work; its module's names are the day's.
    // `hold_in_cpp`: new stocks, and tables taken over, are held in C++ (a run
    // over a period whose names are all the package's own).
    PortfolioRun(const Call &call, const DayArguments &with, bool hold_in_cpp)
        : call_(call), names_(call), with_(with), hold_in_cpp_(hold_in_cpp),
          costs_(frame::costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                              PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0))) {
        result_types_ = tables::column_types(names_("EMPTY_DF_RESULT"));
        position_types_ = tables::column_types(names_("EMPTY_DF_POSITION"));
        result_written_ = tables::written_types(result_types_, tables::RESULT_TABLE);
    }

    bool holds_in_cpp() const { return hold_in_cpp_; }

    // The single-stock update the portfolio calls, and whether it is the
    // package's own (its work is then done here, through `stock_names`, the
    // names of refem it would use).
    void set_update(nb::handle update, bool own) {
        update_ = nb::borrow(update);
        own_update_ = own;
        if (own) stock_names_.emplace(nb::borrow<nb::dict>(update.attr("__globals__")));
    }

    // Continues from the dictionaries as a day is given them (None: empty), as
    // tables; with `take_over`, tables that hold just what the run would write
    // are held in C++ from now on.
    void resume(nb::handle results, nb::handle positions, bool take_over) {
        nb::dict given_results = results.is_none() ? nb::dict() : nb::borrow<nb::dict>(results);
        nb::dict given_positions = positions.is_none() ? nb::dict() : nb::borrow<nb::dict>(positions);
        stocks_.clear();
        index_ = nb::dict();
        total_state_ = Total::Absent;
        total_.clear();
        total_table_ = nb::object();
        for (auto [key, table] : given_results) {
            if (is_total(key)) {
                total_state_ = Total::Table;
                total_table_ = nb::borrow(table);
                continue;
            }
            Stock stock{nb::borrow(key)};
            stock.result = nb::borrow(table);
            if (contains(given_positions, key)) stock.position = nb::object(given_positions[key]);
            add(std::move(stock));
        }
        position_entries_ = nb::borrow<nb::dict>(given_positions.attr("copy")());
        results_ = given_results;
        positions_ = given_positions;
        dates_known_ = false;
        if (!take_over) return;
        for (Stock &stock : stocks_) hold_in_cpp(stock);
        if (total_state_ == Total::Table) hold_total_in_cpp();
    }

    // One day, by its number; `date_dt` is the calendar date the single-stock
    // updates are given (made from the day when not given).
    void day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt = nb::handle()) {
        date_dt_ = date_dt.is_valid() ? nb::borrow(date_dt) : nb::object();
        for (Stock &stock : stocks_) {
            stock.stored = false;
            if (stock.run) stock.rows_before = stock.run->rows().size();
        }
        const nb::list orders = day_orders(names_, with_.logger, symbols_and_orders);
        nb::object init_cash = initial_cash();
        std::int64_t cash = total_state_ == Total::Table  ? tables::last_cash(total_table_)
                            : total_state_ == Total::Rows ? total_.back().cash
                                                          : tables::exact_int(init_cash);

        if (nb::len(orders) == 0) {
            // every stock brought to the day; a halted one is left to the carrying below
            for (Stock &stock : stocks_) {
                if (!stock.run && !stock.position.is_valid()) raise_key_error(stock.code);
                try {
                    update(stock, nb::int_(0), day, trade_close);
                    stock.stored = true;
                } catch (nb::python_error &error) {
                    if (!is_halt(error)) throw;
                }
            }
        } else {
            for (nb::handle pair : orders) cash = backtest::add(cash, ordered(pair, day, trade_close, cash));
        }

        if (all_in_cpp() && dates_known_)
            carry_in_cpp(day, init_cash, cash);
        else
            carry_as_tables(day, init_cash, cash);
        if (hold_in_cpp_) {
            for (Stock &stock : stocks_) hold_in_cpp(stock);
            if (total_state_ == Total::Table) hold_total_in_cpp();
        }
    }

    // The dictionaries as backtest_update_stock_port_daily returns them after
    // the day: every result table new; a position table new for each stock the
    // day stored, the one given or handed out before otherwise. The run keeps
    // them, to see whether they come back as they went (unchanged()).
    std::pair<nb::dict, nb::dict> hand_out() {
        results_ = nb::dict();
        for (Stock &stock : stocks_) {
            if (stock.run) {
                stock.result = stock.run->result_table();
                if (stock.stored || !stock.position.is_valid()) stock.position = stock.run->position_table();
            }
            results_[stock.code] = stock.result;
            if (stock.position.is_valid()) position_entries_[stock.code] = stock.position;
            stock.stored = false;
        }
        if (total_state_ == Total::Rows)
            total_table_ = tables::write_result(nb::none(), total_, nb::str(TOTAL), result_types_);
        if (total_state_ != Total::Absent) results_[TOTAL] = total_table_;
        positions_ = nb::borrow<nb::dict>(position_entries_.attr("copy")());
        return {results_, positions_};
    }

    // Whether the dictionaries are those hand_out() made (or resume() was
    // given) as they went: the same keys in the same order, the same tables,
    // each held in C++ still holding what the run holds. An order function is
    // handed them and may change them; the run then resumes from them. (A
    // table the run holds as a table is read afresh each day anyway.)
    bool unchanged(nb::handle results, nb::handle positions) {
        if (!results.is(results_) || !positions.is(positions_)) return false;
        if (nb::len(results) != stocks_.size() + (total_state_ == Total::Absent ? 0 : 1) ||
            nb::len(positions) != nb::len(position_entries_))
            return false;
        std::size_t i = 0;
        for (auto [key, table] : nb::borrow<nb::dict>(results)) {
            if (i == stocks_.size()) {
                if (!is_total(key) || !table.is(total_table_)) return false;
                if (total_state_ == Total::Rows && !tables::holds_rows(table, total_, nb::str(TOTAL), result_written_))
                    return false;
                continue;
            }
            const Stock &stock = stocks_[i++];
            if (!key.is(stock.code) || !table.is(stock.result)) return false;
        }
        auto entry = position_entries_.begin();
        for (auto [key, table] : nb::borrow<nb::dict>(positions)) {
            if (!key.is((*entry).first) || !table.is((*entry).second)) return false;
            ++entry;
        }
        for (Stock &stock : stocks_)
            if (stock.run && !stock.run->holds(stock.result, stock.position)) return false;
        return true;
    }

private:
    struct Stock {
        nb::object code;
        // held in C++, when set; as tables otherwise (the objects below)
        std::unique_ptr<StockRun> run;
        nb::object result, position;  // the stock's tables: given, or last made (invalid: no position entry)
        std::size_t rows_before = 0;  // its rows when the day began (held in C++)
        std::size_t covered = 0;      // the union's dates it has a row for, from the first on (held in C++)
        bool stored = false;          // the day stored its update's tables
    };
    enum class Total : std::uint8_t { Absent, Rows, Table };

    [[noreturn]] static void raise_key_error(nb::handle key) {
        PyErr_SetObject(PyExc_KeyError, key.ptr());
        throw nb::python_error();
    }

    std::optional<std::size_t> find(nb::handle code) const {
        PyObject *found = PyDict_GetItemWithError(index_.ptr(), code.ptr());
        if (!found) {
            if (PyErr_Occurred()) throw nb::python_error();
            return std::nullopt;
        }
        return nb::cast<std::size_t>(nb::handle(found));
    }

    void add(Stock stock) {
        index_[stock.code] = stocks_.size();
        stocks_.push_back(std::move(stock));
    }

    bool all_in_cpp() const {
        if (total_state_ == Total::Table) return false;
        return std::all_of(stocks_.begin(), stocks_.end(), [](const Stock &stock) { return bool(stock.run); });
    }

    std::unique_ptr<StockRun> stock_run(nb::handle code) const {
        return std::make_unique<StockRun>(*stock_names_, code, with_.logger, costs_, true, is_true(with_.use_notadj),
                                          0);
    }

    // A stock held as tables taken over in C++, where they hold just what the run would write.
    void hold_in_cpp(Stock &stock) {
        if (stock.run || !stock_names_ || !stock.position.is_valid()) return;
        if (!PyUnicode_CheckExact(stock.code.ptr())) return;
        std::unique_ptr<StockRun> run = stock_run(stock.code);
        const bool whole = tables::holds_readable([&] {
            run->take_over(stock.result, stock.position);
            return run->holds_whole_table() && made_types_of(stock.result);
        });
        if (!whole) return;
        stock.run = std::move(run);
        stock.covered = 0;
        dates_known_ = false;
    }

    bool made_types_of(nb::handle df) const { return tables::column_types(df).equal(result_written_); }

    // "TOTAL" as rows, where its table holds just what the run would write.
    void hold_total_in_cpp() {
        std::vector<Row> rows;
        if (!tables::holds_readable([&] {
                rows = tables::read_rows(total_table_);
                return !rows.empty() && tables::holds_rows(total_table_, rows, nb::str(TOTAL), result_written_);
            }))
            return;
        total_ = std::move(rows);
        total_state_ = Total::Rows;
        total_from_stocks_ = false;
    }

    // The initial cash "TOTAL" was started from (calc_init_cash_from_df_result
    // of a "TOTAL" with rows), else the argument; None passes here, and the
    // summation refuses it.
    nb::object initial_cash() const {
        if (total_state_ == Total::Rows) return tables::int_object(backtest::sub(total_.front().cash, total_.front().cashflow));
        if (total_state_ != Total::Table || tables::row_count(total_table_) == 0) return nb::borrow(with_.init_cash);
        nb::object derived = names_("calc_init_cash_from_df_result")(total_table_);
        if (!derived.is_none() && !PyLong_CheckExact(derived.ptr())) frame::raise_expected_int(derived);
        return derived;
    }

    // The single-stock update of one stock, as the portfolio calls it, by
    // keywords: in C++ (its own argument tests first), or on the stock's tables.
    void update(Stock &stock, nb::handle order, std::int64_t day, bool trade_close) {
        if (stock.run) {
            if (!PyUnicode_CheckExact(stock.code.ptr())) frame::raise_argument_type("symbol", "str", stock.code);
            if (!PyLong_CheckExact(with_.slippage_tick.ptr()))
                frame::raise_argument_type("slippage_tick", "int", with_.slippage_tick);
            stock.run->update(day, tables::exact_int(order), trade_close);
            return;
        }
        if (!date_dt_.is_valid()) date_dt_ = frame::date_of_day(names_, day);
        auto [result, position] = update_tables(stock, order, date_dt_, trade_close, stock.result,
                                                stock.position.is_valid() ? stock.position : nb::none());
        if (!result.is_none()) stock.result = result;
        if (!position.is_none()) stock.position = position;
    }

    std::pair<nb::object, nb::object> update_tables(const Stock &stock, nb::handle order, nb::handle date_dt,
                                                    bool trade_close, nb::handle df_result, nb::handle df_position) {
        if (own_update_) {
            if (!PyUnicode_CheckExact(stock.code.ptr())) frame::raise_argument_type("symbol", "str", stock.code);
            if (!PyLong_CheckExact(order.ptr())) frame::raise_argument_type("order", "int", order);
            if (!PyLong_CheckExact(with_.slippage_tick.ptr()))
                frame::raise_argument_type("slippage_tick", "int", with_.slippage_tick);
            return tulvan::update_tables(*stock_names_, {stock.code, order, date_dt, df_result, df_position,
                                                         nb::int_(0), nb::bool_(trade_close), nb::bool_(true), costs_,
                                                         with_.use_notadj, with_.logger});
        }
        const std::vector<nb::object> pair = unpack(
            update_("symbol"_a = stock.code, "order"_a = order, "date"_a = date_dt, "df_result"_a = df_result,
                    "df_position"_a = df_position, "init_cash"_a = 0, "trade_close"_a = trade_close,
                    "allow_loan"_a = true, "broker_fee_percent"_a = with_.broker_fee_percent,
                    "exchange_fee_percent"_a = with_.exchange_fee_percent,
                    "trade_tax_percent"_a = with_.trade_tax_percent, "slippage_tick"_a = with_.slippage_tick,
                    "use_notadj"_a = with_.use_notadj, "logger"_a = with_.logger),
            2);
        return {pair[0], pair[1]};
    }

    // One order of a day with orders; returns the cash it moved.
    std::int64_t ordered(nb::handle pair, std::int64_t day, bool trade_close, std::int64_t cash) {
        const std::vector<nb::object> item = unpack(pair, 2);
        nb::handle code = item[0];
        nb::object order = whole_quantity(item[1]);
        const std::optional<std::size_t> found = find(code);
        if (!found) {
            Stock fresh{nb::borrow(code)};
            if (hold_in_cpp_ && stock_names_) {
                fresh.run = stock_run(code);
                fresh.run->start(result_types_, position_types_);
            } else {
                fresh.result = names_("EMPTY_DF_RESULT").attr("copy")();
                fresh.position = names_("EMPTY_DF_POSITION").attr("copy")();
            }
            // a stock gets its entries whatever its day gives
            add(std::move(fresh));
            if (!contains(position_entries_, code)) position_entries_[code] = nb::none();
        }
        Stock &stock = stocks_[find(code).value()];
        if (!stock.run && !stock.position.is_valid())  // ordered without a position entry: from an empty one
            stock.position = names_("EMPTY_DF_POSITION").attr("copy")();

        std::int64_t cash_flow = 0;
        if (stock.run) {
            StockRun::Saved before = stock.run->save();
            update(stock, order, day, trade_close);
            if (stock.run->rows().empty()) raise(PyExc_IndexError, "single positional indexer is out-of-bounds");
            cash_flow = stock.run->rows().back().cashflow;
            if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, day, cash, cash_flow)) {
                stock.run->restore(std::move(before));
                update(stock, nb::int_(0), day, trade_close);
                cash_flow = 0;
            }
        } else {
            const nb::object given_result = stock.result, given_position = stock.position;
            update(stock, order, day, trade_close);
            cash_flow = tables::last_cash_flow(stock.result);
            if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, day, cash, cash_flow)) {
                stock.result = given_result;
                stock.position = given_position;
                update(stock, nb::int_(0), day, trade_close);
                cash_flow = 0;
            }
        }
        stock.stored = true;
        return cash_flow;
    }

    // Every stock brought to the union of the dates, then "TOTAL": the stocks
    // and "TOTAL" all held in C++, the union known from the day before.
    void carry_in_cpp(std::int64_t day, nb::handle init_cash_object, std::int64_t cash) {
        const std::size_t known_dates = dates_.size();
        const bool in_order = add_dates(day);
        if (stocks_.empty()) {
            total_cash_row(day, cash);
            return;
        }
        for (Stock &stock : stocks_) carry(stock, in_order ? known_dates : 0);
        const std::int64_t init_cash = summation_cash(init_cash_object);
        std::vector<std::span<const Row>> stock_rows;
        for (const Stock &stock : stocks_) stock_rows.emplace_back(stock.run->rows());
        if (in_order && total_from_stocks_ && total_init_cash_ == init_cash && total_.size() == known_dates) {
            backtest::append_total_rows(total_, stock_rows, dates_.size() - known_dates, init_cash);
        } else {
            total_ = backtest::total_rows(stock_rows, init_cash);
            total_from_stocks_ = true;
            total_init_cash_ = init_cash;
        }
        total_state_ = Total::Rows;
    }

    // The same where some table is held as a table: the union read from every
    // table, each stock brought to it as a day reads and writes its tables.
    void carry_as_tables(std::int64_t day, nb::handle init_cash_object, std::int64_t cash) {
        std::vector<std::int64_t> union_dates;
        for (const Stock &stock : stocks_) {
            if (stock.run)
                for (const Row &row : stock.run->rows()) union_dates.push_back(row.date);
            else if (!stock.result.is_none())
                for (std::int64_t date : tables::read_days(stock.result)) union_dates.push_back(date);
        }
        if (total_state_ == Total::Rows)
            for (const Row &row : total_) union_dates.push_back(row.date);
        if (total_state_ == Total::Table && !total_table_.is_none())
            for (std::int64_t date : tables::read_days(total_table_)) union_dates.push_back(date);
        std::sort(union_dates.begin(), union_dates.end());
        union_dates.erase(std::unique(union_dates.begin(), union_dates.end()), union_dates.end());

        dates_ = std::move(union_dates);
        dates_known_ = true;
        if (dates_.empty()) {
            // no table has a row: the day's result dictionary holds "TOTAL" alone
            stocks_.clear();
            index_ = nb::dict();
        }
        std::vector<std::vector<Row>> brought;
        for (Stock &stock : stocks_) {
                if (stock.run) {
                    carry(stock, 0);
                    brought.push_back(stock.run->rows());
                    continue;
                }
                if (!stock.position.is_valid()) raise_key_error(stock.code);
                nb::object stock_code = tables::read_stock_code(stock.result);
                Interpolated rows =
                    bring_to_dates(names_, stock_code, tables::read_rows(stock.result), stock.position, dates_);
                stock.result = rows.changed ? tables::write_result(nb::none(), rows.rows, stock_code,
                                                                   tables::column_types(stock.result))
                                            : stock.result.attr("reset_index")("drop"_a = true);
                brought.push_back(std::move(rows.rows));
        }
        for (Stock &stock : stocks_) stock.covered = dates_.size();
        if (brought.empty()) {
            total_cash_row(day, cash);
            // the union the next day starts from: "TOTAL"'s dates, the day's row among them
            const std::int64_t today = dates::midnight(day);
            dates_.insert(std::lower_bound(dates_.begin(), dates_.end(), today), today);
            dates_.erase(std::unique(dates_.begin(), dates_.end()), dates_.end());
            return;
        }
        const std::int64_t init_cash = summation_cash(init_cash_object);
        total_ = backtest::total_rows(std::vector<std::span<const Row>>(brought.begin(), brought.end()), init_cash);
        total_state_ = Total::Rows;
        total_from_stocks_ = true;
        total_init_cash_ = init_cash;
    }

    // The initial cash as the summation's own argument test takes it (exactly an int).
    static std::int64_t summation_cash(nb::handle init_cash) {
        if (!PyLong_CheckExact(init_cash.ptr())) frame::raise_argument_type("init_cash", "int", init_cash);
        return tables::exact_int(init_cash);
    }

    // A portfolio of cash alone: the day's row after those "TOTAL" has.
    void total_cash_row(std::int64_t day, std::int64_t cash) {
        const Row row = backtest::cash_row(dates::midnight(day), cash);
        if (total_state_ == Total::Table) {
            total_table_ = tables::write_result(total_table_, {&row, 1}, nb::str(TOTAL),
                                                tables::column_types(total_table_));
        } else {
            total_.push_back(row);
            total_state_ = Total::Rows;
        }
        total_from_stocks_ = false;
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

    // interpolate_df_result on a stock held in C++: a row for each date of the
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

    const Call &call_;
    frame::Names names_;
    std::optional<frame::Names> stock_names_;  // refem's, while its update is the package's own
    DayArguments with_;
    bool hold_in_cpp_;
    backtest::Costs costs_;
    nb::dict result_types_, position_types_;  // those of the empty tables
    nb::dict result_written_;                 // the result table's as the writer makes them (SYMBOL as text)
    nb::object update_;
    bool own_update_ = false;
    nb::object date_dt_;  // the day's calendar date, as the updates are given it (made when first needed)

    std::vector<Stock> stocks_;  // in the order the result dictionary holds them
    nb::dict index_;             // code to its place in stocks_, with the host's own key equality
    nb::dict position_entries_;  // the position dictionary's keys in order (a stock's: its table as last made)
    std::vector<std::int64_t> dates_;  // every table's dates, ascending
    bool dates_known_ = true;          // dates_ holds them (false after a resume, until a day reads them)
    Total total_state_ = Total::Absent;
    std::vector<Row> total_;           // Total::Rows
    nb::object total_table_;           // Total::Table, or as last handed out
    bool total_from_stocks_ = false;
    std::int64_t total_init_cash_ = 0;
    // what hand_out() last made, or resume() was given
    nb::dict results_, positions_;
};

}  // namespace tulvan::portfolio
