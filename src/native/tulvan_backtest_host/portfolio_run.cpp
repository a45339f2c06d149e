#include "tulvan_backtest_host/portfolio_run.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_backtest/total.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

namespace {

bool compares(nb::handle value, int operation) {
    const int result = PyObject_RichCompareBool(value.ptr(), nb::int_(0).ptr(), operation);
    if (result < 0) throw nb::python_error();
    return result == 1;
}

}  // namespace

bool is_total(nb::handle key) { return nb::str(TOTAL).equal(key); }

bool is_halt(nb::python_error &error) {
    if (!error.matches(PyExc_ValueError)) return false;
    nb::str text(error.value());
    return text.equal(nb::str("해당 날짜의 주식 가격이 존재하지 않음")) || text.equal(nb::str("데이터 없음"));
}

bool over_cash_limit(const ModuleNames &names, nb::handle logger, nb::handle allow_loan, nb::handle code,
                     std::int64_t day, std::int64_t cash, std::int64_t cash_flow) {
    if (backtest::add(cash, cash_flow) >= 0 || allow_loan.ptr() != Py_False) return false;
    report(names, logger, backtest::dated_report(backtest::Refusal::NotAllowLoan, code_text(code), day));
    info(logger, backtest::RECOMPUTE_LINE);
    return true;
}

backtest::Closes closes_between(const ModuleNames &names, nb::handle code, std::int64_t first, std::int64_t last) {
    try {
        nb::object daily_stock = names("daily_stock");
        return read_closes(
            daily_stock(code, date_of_day(names, dates::day_of(first)), date_of_day(names, dates::day_of(last))));
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return {};
}

Interpolated bring_to_dates(const ModuleNames &names, nb::handle code, std::vector<Row> rows, nb::handle df_position,
                            std::span<const std::int64_t> dates) {
    if (!backtest::needs_closes(rows, dates)) return {std::move(rows), false};
    const auto [first, last] = std::minmax_element(dates.begin(), dates.end());
    const backtest::Closes closes = closes_between(names, code, *first, *last);
    auto held_shares = [&] { return read_held_shares(df_position); };
    return {backtest::interpolate(rows, dates, closes, held_shares), true};
}

nb::object whole_quantity(nb::handle quantity) {
    PyObject *whole = PyNumber_Long(quantity.ptr());
    if (!whole) {
        PyErr_Clear();
        raise(PyExc_ValueError, nb::str("주문수량 오류: {}").format(quantity));
    }
    return nb::steal(whole);
}

nb::list day_orders(const ModuleNames &names, nb::handle logger, nb::handle symbols_and_orders) {
    nb::list sells, buys;
    for (nb::handle pair : symbols_and_orders) {
        nb::object quantity = pair[nb::int_(1)];
        if (compares(quantity, Py_GT))
            buys.append(pair);
        else if (compares(quantity, Py_LT))
            sells.append(pair);
    }
    nb::list kept;
    nb::object symbols = names("_get_stock_symbols")();
    for (nb::handle pair : sells + buys) {
        nb::object code = unpack(pair, 2)[0];
        if (contains(symbols, code))
            kept.append(pair);
        else
            report(names, logger, backtest::undated_report(backtest::Refusal::InvalidSymbol, code_text(code)));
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
            report(names, logger, backtest::undated_report(backtest::Refusal::DuplicatedSymbolInPort, code_text(code)));
            repeated.append(code);
        }
    nb::list single;
    for (nb::handle pair : kept)
        if (!contains(repeated, pair[nb::int_(0)])) single.append(pair);
    return single;
}

std::optional<nb::dict> made_types(nb::handle df, const ColumnTable &table) {
    nb::dict types = column_types(df);
    for (const Column &column : table) {
        nb::str name(column.name);
        if (!contains(types, name) || !types[name].equal(made_type(column.type))) return std::nullopt;
    }
    return types;
}

void PortfolioRun::set_update(nb::handle update, bool own) {
    update_ = nb::borrow(update);
    own_update_ = own;
    if (own) stock_names_.emplace(nb::borrow<nb::dict>(update.attr("__globals__")));
}

void PortfolioRun::resume(nb::handle results, nb::handle positions) {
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
        Stock stock;
        stock.code = nb::borrow(key);
        stock.result = nb::borrow(table);
        if (contains(given_positions, key)) stock.position = nb::object(given_positions[key]);
        add(std::move(stock));
    }
    position_entries_ = nb::borrow<nb::dict>(given_positions.attr("copy")());
    results_ = given_results;
    positions_ = given_positions;
    dates_known_ = false;
    if (holding_ != Holding::InCpp) return;
    for (Stock &stock : stocks_) hold_in_cpp(stock);
    if (total_state_ == Total::Table) hold_total_in_cpp();
}

void PortfolioRun::day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt) {
    date_dt_ = date_dt.is_valid() ? nb::borrow(date_dt) : nb::object();
    for (Stock &stock : stocks_) {
        stock.stored = false;
        if (stock.run) stock.rows_before = stock.run->rows().size();
    }
    const nb::list orders = day_orders(names_, with_.logger, symbols_and_orders);
    nb::object init_cash = initial_cash();
    std::int64_t cash = total_state_ == Total::Table  ? last_cash(total_table_)
                        : total_state_ == Total::Rows ? total_.back().cash
                                                      : exact_int(init_cash);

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
    if (holding_ == Holding::InCpp) {
        for (Stock &stock : stocks_) hold_in_cpp(stock);
        if (total_state_ == Total::Table) hold_total_in_cpp();
    }
}

std::pair<nb::dict, nb::dict> PortfolioRun::hand_out() {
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
    if (total_state_ == Total::Rows) total_table_ = write_result(nb::none(), total_, nb::str(TOTAL), result_types_);
    if (total_state_ != Total::Absent) results_[TOTAL] = total_table_;
    positions_ = nb::borrow<nb::dict>(position_entries_.attr("copy")());
    return {results_, positions_};
}

bool PortfolioRun::unchanged(nb::handle results, nb::handle positions) {
    if (!results.is(results_) || !positions.is(positions_)) return false;
    if (nb::len(results) != stocks_.size() + (total_state_ == Total::Absent ? 0 : 1) ||
        nb::len(positions) != nb::len(position_entries_))
        return false;
    std::size_t i = 0;
    for (auto [key, table] : nb::borrow<nb::dict>(results)) {
        if (i == stocks_.size()) {
            if (!is_total(key) || !table.is(total_table_)) return false;
            if (total_state_ == Total::Rows && !holds_rows(table, total_, nb::str(TOTAL), result_written_))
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

void PortfolioRun::raise_key_error(nb::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    throw nb::python_error();
}

std::optional<std::size_t> PortfolioRun::find(nb::handle code) const {
    PyObject *found = PyDict_GetItemWithError(index_.ptr(), code.ptr());
    if (!found) {
        if (PyErr_Occurred()) throw nb::python_error();
        return std::nullopt;
    }
    return nb::cast<std::size_t>(nb::handle(found));
}

void PortfolioRun::add(Stock stock) {
    index_[stock.code] = stocks_.size();
    stocks_.push_back(std::move(stock));
}

bool PortfolioRun::all_in_cpp() const {
    if (total_state_ == Total::Table) return false;
    return std::all_of(stocks_.begin(), stocks_.end(), [](const Stock &stock) { return bool(stock.run); });
}

std::unique_ptr<StockRun> PortfolioRun::stock_run(nb::handle code) const {
    // every stock starts from no cash: the portfolio's cash limit is its own (see over_cash_limit)
    return std::make_unique<StockRun>(
        *stock_names_,
        code,
        with_.logger,
        StockRun::Terms{.costs = costs_, .allow_loan = true, .use_notadj = is_true(with_.use_notadj), .init_cash = 0});
}

void PortfolioRun::hold_in_cpp(Stock &stock) {
    if (stock.run || !stock_names_ || !stock.position.is_valid()) return;
    if (!PyUnicode_CheckExact(stock.code.ptr())) return;
    std::unique_ptr<StockRun> run = stock_run(stock.code);
    const bool whole = holds_readable([&] {
        run->take_over(stock.result, stock.position);
        return run->holds_whole_table() && made_types_of(stock.result);
    });
    if (!whole) return;
    stock.run = std::move(run);
    stock.covered = 0;
    dates_known_ = false;
}

bool PortfolioRun::made_types_of(nb::handle df) const { return column_types(df).equal(result_written_); }

void PortfolioRun::hold_total_in_cpp() {
    std::vector<Row> rows;
    if (!holds_readable([&] {
            rows = read_rows(total_table_);
            return !rows.empty() && holds_rows(total_table_, rows, nb::str(TOTAL), result_written_);
        }))
        return;
    total_ = std::move(rows);
    total_state_ = Total::Rows;
    total_from_stocks_ = false;
}

nb::object PortfolioRun::initial_cash() const {
    if (total_state_ == Total::Rows) return int_object(backtest::sub(total_.front().cash, total_.front().cashflow));
    if (total_state_ != Total::Table || row_count(total_table_) == 0) return nb::borrow(with_.init_cash);
    nb::object derived = names_("calc_init_cash_from_df_result")(total_table_);
    if (!derived.is_none() && !PyLong_CheckExact(derived.ptr())) raise_expected_int(derived);
    return derived;
}

void PortfolioRun::update(Stock &stock, nb::handle order, std::int64_t day, bool trade_close) {
    if (stock.run) {
        if (!PyUnicode_CheckExact(stock.code.ptr())) raise_argument_type("symbol", "str", stock.code);
        if (!PyLong_CheckExact(with_.slippage_tick.ptr()))
            raise_argument_type("slippage_tick", "int", with_.slippage_tick);
        stock.run->update(day, exact_int(order), trade_close);
        return;
    }
    if (!date_dt_.is_valid()) date_dt_ = date_of_day(names_, day);
    auto [result, position] = update_tables(
        stock, order, date_dt_, trade_close, stock.result, stock.position.is_valid() ? stock.position : nb::none());
    if (!result.is_none()) stock.result = result;
    if (!position.is_none()) stock.position = position;
}

std::pair<nb::object, nb::object> PortfolioRun::update_tables(const Stock &stock, nb::handle order, nb::handle date_dt,
                                                              bool trade_close, nb::handle df_result,
                                                              nb::handle df_position) {
    if (own_update_) {
        if (!PyUnicode_CheckExact(stock.code.ptr())) raise_argument_type("symbol", "str", stock.code);
        if (!PyLong_CheckExact(order.ptr())) raise_argument_type("order", "int", order);
        if (!PyLong_CheckExact(with_.slippage_tick.ptr()))
            raise_argument_type("slippage_tick", "int", with_.slippage_tick);
        return host::update_tables(*stock_names_,
                                   {.symbol = stock.code,
                                    .order = order,
                                    .date = date_dt,
                                    .df_result = df_result,
                                    .df_position = df_position,
                                    .init_cash = nb::int_(0),
                                    .trade_close = nb::bool_(trade_close),
                                    .allow_loan = nb::bool_(true),
                                    .costs = costs_,
                                    .use_notadj = with_.use_notadj,
                                    .logger = with_.logger});
    }
    nb::dict keywords;
    keywords["symbol"] = stock.code;
    keywords["order"] = order;
    keywords["date"] = date_dt;
    keywords["df_result"] = df_result;
    keywords["df_position"] = df_position;
    keywords["init_cash"] = 0;
    keywords["trade_close"] = trade_close;
    keywords["allow_loan"] = true;
    const std::vector<nb::object> pair = unpack(call_by_name(update_, keywords, with_), 2);
    return {pair[0], pair[1]};
}

std::int64_t PortfolioRun::ordered(nb::handle pair, std::int64_t day, bool trade_close, std::int64_t cash) {
    const std::vector<nb::object> item = unpack(pair, 2);
    nb::handle code = item[0];
    nb::object order = whole_quantity(item[1]);
    std::optional<std::size_t> found = find(code);
    if (!found) {
        Stock fresh;
        fresh.code = nb::borrow(code);
        if (holding_ == Holding::InCpp && stock_names_) {
            fresh.run = stock_run(code);
            fresh.run->start(result_types_, position_types_);
        } else {
            fresh.result = names_("EMPTY_DF_RESULT").attr("copy")();
            fresh.position = names_("EMPTY_DF_POSITION").attr("copy")();
        }
        // a stock gets its entries whatever its day gives
        found = stocks_.size();
        add(std::move(fresh));
        if (!contains(position_entries_, code)) position_entries_[code] = nb::none();
    }
    Stock &stock = stocks_[*found];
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
        cash_flow = last_cash_flow(stock.result);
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

void PortfolioRun::carry_in_cpp(std::int64_t day, nb::handle init_cash_object, std::int64_t cash) {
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

void PortfolioRun::carry_as_tables(std::int64_t day, nb::handle init_cash_object, std::int64_t cash) {
    std::vector<std::int64_t> union_dates;
    for (const Stock &stock : stocks_) {
        if (stock.run)
            for (const Row &row : stock.run->rows()) union_dates.push_back(row.date);
        else if (!stock.result.is_none())
            for (std::int64_t date : read_days(stock.result)) union_dates.push_back(date);
    }
    if (total_state_ == Total::Rows)
        for (const Row &row : total_) union_dates.push_back(row.date);
    if (total_state_ == Total::Table && !total_table_.is_none())
        for (std::int64_t date : read_days(total_table_)) union_dates.push_back(date);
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
        nb::object stock_code = read_stock_code(stock.result);
        Interpolated rows = bring_to_dates(names_, stock_code, read_rows(stock.result), stock.position, dates_);
        stock.result = rows.changed ? write_result(nb::none(), rows.rows, stock_code, column_types(stock.result))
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

std::int64_t PortfolioRun::summation_cash(nb::handle init_cash) {
    if (!PyLong_CheckExact(init_cash.ptr())) raise_argument_type("init_cash", "int", init_cash);
    return exact_int(init_cash);
}

void PortfolioRun::total_cash_row(std::int64_t day, std::int64_t cash) {
    const Row row = backtest::cash_row(dates::midnight(day), cash);
    if (total_state_ == Total::Table) {
        total_table_ = write_result(total_table_, {&row, 1}, nb::str(TOTAL), column_types(total_table_));
    } else {
        total_.push_back(row);
        total_state_ = Total::Rows;
    }
    total_from_stocks_ = false;
}

bool PortfolioRun::add_dates(std::int64_t day) {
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

void PortfolioRun::carry(Stock &stock, std::size_t known) {
    std::vector<Row> &rows = stock.run->rows();
    // read_stock_code on a table without rows: the table library's KeyError
    if (rows.empty()) raise(PyExc_KeyError, nb::int_(0));
    if (stock.covered < known) known = 0;
    std::vector<std::int64_t> missing;
    const auto own = std::lower_bound(rows.begin(),
                                      rows.end(),
                                      known == 0 ? INT64_MIN : dates_[known - 1] + 1,
                                      [](const Row &row, std::int64_t date) { return row.date < date; });
    std::vector<std::int64_t> have;
    for (auto row = own; row != rows.end(); ++row) have.push_back(row->date);
    std::set_difference(dates_.begin() + static_cast<std::ptrdiff_t>(known),
                        dates_.end(),
                        have.begin(),
                        have.end(),
                        std::back_inserter(missing));
    stock.covered = dates_.size();
    if (missing.empty()) return;

    // the stock's closes over the union's whole range, once
    const backtest::Closes closes = closes_between(names_, stock.code, dates_.front(), dates_.back());
    const backtest::Lots &lots = stock.run->lots();
    backtest::fill_days(rows, missing, closes, [&] { return backtest::total_qty(lots); });
    stock.run->rows_changed();
}

}  // namespace tulvan::backtest::host
