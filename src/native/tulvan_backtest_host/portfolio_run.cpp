#include "tulvan_backtest_host/portfolio_run.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/day_orders.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <unordered_map>

namespace tulvan::backtest::host {

PortfolioRun::PortfolioRun(const ModuleNames &names, const RunSettings &with, Holding holding)
    : names_(names),
      with_(with),
      holding_(holding),
      costs_(costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                   PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0))) {
    types_.result = table_types_of(names_(RunName::EMPTY_DF_RESULT), RESULT_TABLE);
    types_.position = table_types_of(names_(RunName::EMPTY_DF_POSITION), POSITION_TABLE);
    types_.result_written = written_types(types_.result.types, RESULT_TABLE);
}

void PortfolioRun::set_update(nb::handle update, bool own) {
    update_.function = nb::borrow(update);
    update_.own.reset();
    if (own) update_.own.emplace(names_.of(update.attr("__globals__")));
}

void PortfolioRun::resume(nb::handle results, nb::handle positions) {
    resume_keeping(results.is_none() ? nb::dict() : nb::borrow<nb::dict>(results),
                   positions.is_none() ? nb::dict() : nb::borrow<nb::dict>(positions));
}

void PortfolioRun::resume_keeping(nb::dict results, nb::dict positions) {
    std::vector<Stock> before = std::move(stocks_);
    PortfolioTotal total_before = std::move(total_);
    // the stocks held in C++, by the result table they handed out
    std::unordered_map<PyObject *, std::size_t> handed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].in_cpp()) handed.emplace(before[i].result().ptr(), i);

    stocks_.clear();
    index_ = nb::dict();
    total_ = PortfolioTotal();
    for (const auto &[key, table] : dict_items(results)) {
        if (is_total(key)) {
            total_ = total_before.holds(table) ? std::move(total_before) : PortfolioTotal(table);
            continue;
        }
        nb::object position;
        if (contains(positions, key)) position = positions[key];
        if (const auto found = handed.find(table.ptr()); found != handed.end()) {
            Stock &kept = before[found->second];
            const Stock::InCpp &held = *kept.in_cpp();
            if (key.is(kept.code) && position.is_valid() && position.is(held.position) &&
                held.run->holds_result(table) && held.run->holds_position(position)) {
                handed.erase(found);
                add(std::move(kept));
                continue;
            }
        }
        add({.code = nb::borrow(key), .held = Stock::AsTables{.result = nb::borrow(table), .position = position}});
    }
    position_entries_ = nb::borrow<nb::dict>(positions.attr("copy")());
    handed_ = {.results = std::move(results), .positions = std::move(positions), .stale = false};
    dates_.forget();
}

void PortfolioRun::day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt) {
    Today today{day, trade_close, date_dt.is_valid() ? nb::borrow(date_dt) : nb::object()};
    for (Stock &stock : stocks_) {
        if (Stock::InCpp *held = stock.in_cpp()) {
            held->rows_before = held->run->rows().size();
            held->updated = false;
        }
    }
    const nb::list orders = day_orders(names_, with_.logger, symbols_and_orders, day);
    nb::object init_cash = total_.initial_cash(names_, with_.init_cash);
    std::int64_t cash = total_.cash(init_cash);

    if (nb::len(orders) == 0) {
        // every stock brought to the day; a halted one is left to the carrying below
        for (Stock &stock : stocks_) {
            if (!stock.in_cpp() && !stock.position().is_valid()) raise_key_error(stock.code);
            noted(names_.call().name(), stock_day_note(stock.code, day), [&] {
                try {
                    update(stock, stock.code, nb::int_(0), today);
                } catch (nb::python_error &error) {
                    if (!is_halt(error)) throw;
                }
            });
        }
    } else {
        for (nb::handle pair : orders) {
            const std::vector<nb::object> item = unpack(pair, 2);
            const std::int64_t moved = noted(names_.call().name(), stock_day_note(item[0], day), [&] {
                return ordered(item[0], item[1], today, cash);
            });
            cash = backtest::add(cash, moved);
        }
    }

    align(day, init_cash, cash);
    handed_.stale = true;
    if (holding_ == Holding::InCpp) {
        for (Stock &stock : stocks_) hold_in_cpp(stock);
        total_.hold_as_rows(types_.result_written);
    } else {
        // as the next day function would be given it: its initial cash and cash read from the table
        total_.hold_as_table(types_.result);
    }
}

std::pair<nb::dict, nb::dict> PortfolioRun::hand_out() {
    if (!handed_.stale) return {handed_.results, handed_.positions};
    nb::dict results;
    for (Stock &stock : stocks_) {
        if (Stock::InCpp *held = stock.in_cpp()) {
            held->result = held->run->result_table();
            // a stock the day did not update keeps the very position table it had
            if (held->updated || !held->position.is_valid()) held->position = held->run->position_table();
            held->updated = false;
        }
        results[stock.code] = stock.result();
        if (stock.position().is_valid()) position_entries_[stock.code] = stock.position();
    }
    if (total_.present()) results[TOTAL] = total_.table(types_.result);
    handed_ = {.results = results, .positions = nb::borrow<nb::dict>(position_entries_.attr("copy")()), .stale = false};
    return {handed_.results, handed_.positions};
}

void PortfolioRun::take_back() {
    if (!as_handed()) resume_keeping(handed_.results, handed_.positions);
}

bool PortfolioRun::as_handed() const {
    if (nb::len(handed_.results) != stocks_.size() + (total_.present() ? 1 : 0) ||
        nb::len(handed_.positions) != nb::len(position_entries_))
        return false;
    std::size_t i = 0;
    for (const auto &[key, table] : dict_items(handed_.results)) {
        if (is_total(key)) {
            if (!total_.holds(table)) return false;
            continue;
        }
        if (i == stocks_.size()) return false;
        const Stock &stock = stocks_[i++];
        if (!key.is(stock.code) || !table.is(stock.result())) return false;
        if (const Stock::InCpp *held = stock.in_cpp(); held && !held->run->holds_result(table)) return false;
    }
    const auto entries = dict_items(position_entries_);
    auto entry = entries.begin();
    for (const auto &[key, table] : dict_items(handed_.positions)) {
        if (!key.is(entry->first) || !table.is(entry->second)) return false;
        ++entry;
    }
    for (const Stock &stock : stocks_)
        if (const Stock::InCpp *held = stock.in_cpp(); held && !held->run->holds_position(held->position)) return false;
    return true;
}

bool PortfolioRun::holds_lots_of(nb::handle code, nb::handle table) const {
    const Stock::InCpp *held = in_cpp(code);
    return held && table.is(held->position);
}

bool PortfolioRun::handed_lots_stand(nb::handle code, nb::handle table) const {
    return in_cpp(code)->run->holds_position(table);
}

nb::object PortfolioRun::handed_lots(nb::handle code) const { return in_cpp(code)->run->position_written(); }

const PortfolioStock::InCpp *PortfolioRun::in_cpp(nb::handle code) const {
    const std::optional<std::size_t> found = find(code);
    return found ? stocks_[*found].in_cpp() : nullptr;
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

std::unique_ptr<StockRun> PortfolioRun::stock_run(nb::handle code) const {
    return std::make_unique<StockRun>(
        *update_.own,
        code,
        with_.logger,
        StockRun::Terms{.costs = costs_, .allow_loan = true, .use_notadj = is_true(with_.use_notadj), .init_cash = 0});
}

void PortfolioRun::hold_in_cpp(Stock &stock) {
    const Stock::AsTables *tables = stock.as_tables();
    if (!tables || !update_.own || !tables->position.is_valid()) return;
    // a code the update refuses stays in its tables, where the update is called and refuses it
    if (!fits_argument(update_.function, "symbol", stock.code)) return;
    std::unique_ptr<StockRun> run = stock_run(stock.code);
    const bool whole = holds_readable([&] {
        run->take_over(tables->result, tables->position);
        return run->writes_whole_table() && in_date_order(run->rows());
    });
    if (!whole) return;
    // the tables taken over are those the dictionaries hold: handed out, as far as the run is concerned
    Stock::InCpp held{.run = std::move(run), .result = tables->result, .position = tables->position};
    held.covered = dates_.taken_over(held.run->rows().size());
    stock.held = std::move(held);
}

void PortfolioRun::update(Stock &stock, nb::handle code, nb::handle order, Today &today) {
    if (Stock::InCpp *held = stock.in_cpp()) {
        check_update_arguments(code, order);
        held->run->update(today.day, exact_int(order), today.trade_close);
        held->updated = true;
        return;
    }
    Stock::AsTables &tables = *stock.as_tables();
    if (!today.date_dt.is_valid()) today.date_dt = date_of_day(names_, today.day);
    auto [result, position] = update_tables(tables, code, order, today);
    if (!result.is_none()) tables.result = result;
    if (!position.is_none()) tables.position = position;
}

std::pair<nb::object, nb::object> PortfolioRun::update_tables(const Stock::AsTables &tables, nb::handle code,
                                                              nb::handle order, Today &today) {
    nb::handle df_position = tables.position.is_valid() ? nb::handle(tables.position) : nb::none();
    if (update_.own) {
        check_update_arguments(code, order);
        return host::update_tables(*update_.own,
                                   {.symbol = code,
                                    .order = order,
                                    .date = today.date_dt,
                                    .df_result = tables.result,
                                    .df_position = df_position,
                                    .init_cash = nb::int_(0),
                                    .trade_close = nb::bool_(today.trade_close),
                                    .allow_loan = nb::bool_(true),
                                    .costs = costs_,
                                    .use_notadj = with_.use_notadj,
                                    .logger = with_.logger});
    }
    return update_stock_by_name(
        update_.function, with_, code, order, today.date_dt, tables.result, df_position, today.trade_close);
}

std::pair<nb::object, nb::object> update_stock_by_name(nb::handle update, const RunSettings &with, nb::handle code,
                                                       nb::handle order, nb::handle date, nb::handle df_result,
                                                       nb::handle df_position, bool trade_close) {
    nb::dict keywords;
    keywords["symbol"] = code;
    keywords["order"] = order;
    keywords["date"] = date;
    keywords["df_result"] = df_result;
    keywords["df_position"] = df_position;
    keywords["init_cash"] = 0;
    keywords["trade_close"] = trade_close;
    keywords["allow_loan"] = true;
    const std::vector<nb::object> pair = unpack(call_by_name(update, keywords, with), 2);
    return {pair[0], pair[1]};
}

void PortfolioRun::check_update_arguments(nb::handle code, nb::handle order) const {
    check_argument(update_.function, "symbol", code);
    check_argument(update_.function, "order", order);
    check_argument(update_.function, "slippage_tick", with_.slippage_tick);
}

std::int64_t PortfolioRun::ordered(nb::handle code, nb::handle quantity, Today &today, std::int64_t cash) {
    nb::object order = whole_quantity(quantity);
    std::optional<std::size_t> found = find(code);
    if (!found) {
        // a stock gets its entries whatever its day gives; the lots the position dictionary holds for its
        // code, if any, are its own
        PyObject *entry = PyDict_GetItemWithError(position_entries_.ptr(), code.ptr());
        if (!entry && PyErr_Occurred()) throw nb::python_error();
        const nb::object lots = entry && entry != Py_None ? nb::borrow(entry) : nb::object();
        if (holding_ == Holding::InCpp && update_.own && !lots.is_valid()) {
            std::unique_ptr<StockRun> run = stock_run(code);
            run->start(types_.result, types_.position);
            add({.code = nb::borrow(code), .held = Stock::InCpp{.run = std::move(run)}});
        } else {
            add({.code = nb::borrow(code),
                 .held = Stock::AsTables{.result = names_(RunName::EMPTY_DF_RESULT).attr("copy")(),
                                         .position = lots.is_valid()
                                                         ? lots
                                                         : names_(RunName::EMPTY_DF_POSITION).attr("copy")()}});
        }
        found = stocks_.size() - 1;
    }
    // the stocks that get their position entries today, in the order they are processed
    if (!contains(position_entries_, code)) position_entries_[code] = nb::none();
    Stock &stock = stocks_[*found];
    std::int64_t cash_flow = 0;
    if (Stock::InCpp *held = stock.in_cpp()) {
        StockRun &run = *held->run;
        StockRun::Saved before = run.save();
        update(stock, code, order, today);
        // pandas' own text for the last row of none, word for word: callers match it
        if (run.rows().empty()) raise(PyExc_IndexError, "single positional indexer is out-of-bounds");
        cash_flow = run.rows().back().cashflow;
        if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, today.day, cash, cash_flow)) {
            run.restore(std::move(before));
            update(stock, code, nb::int_(0), today);
            cash_flow = 0;
        }
    } else {
        Stock::AsTables &tables = *stock.as_tables();
        // ordered without a position entry: from an empty one
        if (!tables.position.is_valid()) tables.position = names_(RunName::EMPTY_DF_POSITION).attr("copy")();
        const Stock::AsTables given = tables;
        update(stock, code, order, today);
        cash_flow = last_cash_flow(tables.result);
        if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, today.day, cash, cash_flow)) {
            tables = given;
            update(stock, code, nb::int_(0), today);
            cash_flow = 0;
        }
    }
    return cash_flow;
}

void PortfolioRun::align(std::int64_t day, nb::handle init_cash, std::int64_t cash) {
    gather_dates(day);
    if (dates_.empty() || stocks_.empty()) {
        // no table has a row: the day's result dictionary holds "TOTAL" alone
        stocks_.clear();
        index_ = nb::dict();
        total_.cash_row(day, cash);
        // the dates the next day starts from: "TOTAL"'s, the day's row among them
        dates_.add_cash_day(day);
        return;
    }
    std::deque<std::vector<Row>> read;  // the rows of the stocks held as tables
    std::vector<backtest::DatedRows> brought;
    brought.reserve(stocks_.size());
    for (Stock &stock : stocks_)
        brought.push_back(
            noted(names_.call().name(), stock_day_note(stock.code, day), [&] { return carry(stock, read); }));
    total_.sum(dates_, brought, summation_cash(init_cash));
}

void PortfolioRun::gather_dates(std::int64_t day) {
    const bool rows_only = (total_.held_as_rows() || !total_.present()) &&
                           std::all_of(stocks_.begin(), stocks_.end(), [](const Stock &s) { return s.in_cpp(); });
    if (dates_.extendable(rows_only)) {
        std::vector<std::int64_t> written;
        for (const Stock &stock : stocks_) {
            const std::vector<Row> &rows = stock.in_cpp()->run->rows();
            for (std::size_t i = stock.in_cpp()->rows_before; i < rows.size(); ++i) written.push_back(rows[i].date);
        }
        dates_.extend(day, std::move(written));
        return;
    }
    std::vector<std::int64_t> every;
    for (const Stock &stock : stocks_) {
        if (const Stock::InCpp *held = stock.in_cpp())
            for (const Row &row : held->run->rows()) every.push_back(row.date);
        else if (!stock.result().is_none())
            for (std::int64_t date : read_days(stock.result())) every.push_back(date);
    }
    total_.add_dates(every);
    dates_.read(day, std::move(every));
}

backtest::DatedRows PortfolioRun::carry(Stock &stock, std::deque<std::vector<Row>> &read) {
    // a run at actual prices values the days it carries at them, as its updates value the days they run
    const bool actual = is_true(with_.use_notadj);
    if (Stock::InCpp *held = stock.in_cpp()) {
        std::vector<Row> &rows = held->run->rows();
        // read_stock_code on a table without rows: the table library's KeyError
        if (rows.empty()) raise(PyExc_KeyError, nb::int_(0));
        const backtest::Lots &lots = held->run->lots();
        if (carry_rows(names_, stock.code, actual, rows, true, dates_.walk(held->covered), dates_.all(), [&] {
                return backtest::total_qty(lots);
            }))
            held->run->rows_changed();
        dates_.brought(held->covered, held->rows_before == 0);
        return {rows, true};
    }
    Stock::AsTables &tables = *stock.as_tables();
    if (!tables.position.is_valid()) raise_key_error(stock.code);
    dates_.brought_as_tables();
    nb::object code = read_stock_code(tables.result);
    std::vector<Row> &rows = read.emplace_back(read_stock_rows(tables.result, stock.code));
    const bool ascending = in_date_order(rows);
    const nb::object position = tables.position;
    const bool changed = carry_rows(
        names_, code, actual, rows, ascending, dates_.all(), dates_.all(), [&] { return read_held_shares(position); });
    tables.result = changed ? write_result(nb::none(), rows, code, table_types_of(tables.result, RESULT_TABLE))
                            : tables.result.attr("reset_index")("drop"_a = true);
    return {rows, ascending};
}

std::int64_t PortfolioRun::summation_cash(nb::handle init_cash) const {
    check_argument(names_.call().package_own("calc_df_result_total"), "init_cash", init_cash);
    return exact_int(init_cash);
}

}  // namespace tulvan::backtest::host
