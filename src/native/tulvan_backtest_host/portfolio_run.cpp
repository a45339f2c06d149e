#include "tulvan_backtest_host/portfolio_run.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/day_orders.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <unordered_map>

namespace tulvan::backtest::host {

PortfolioRun::PortfolioRun(const Call &call, const RunSettings &with, Holding holding)
    : names_(call),
      function_(call.name()),
      summation_(call.package_own("calc_df_result_total")),
      with_(with),
      holding_(holding),
      costs_(costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                   PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0))),
      result_types_(table_types_of(names_("EMPTY_DF_RESULT"), RESULT_TABLE)),
      position_types_(table_types_of(names_("EMPTY_DF_POSITION"), POSITION_TABLE)),
      result_written_(written_types(result_types_.types, RESULT_TABLE)) {}

void PortfolioRun::set_update(nb::handle update, bool own) {
    update_ = nb::borrow(update);
    own_update_ = own;
    if (own) stock_names_.emplace(names_.of(update.attr("__globals__")));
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
        if (before[i].in_cpp()) handed.emplace(before[i].result.ptr(), i);

    stocks_.clear();
    index_ = nb::dict();
    total_ = PortfolioTotal();
    for (auto [key, table] : results) {
        if (is_total(key)) {
            total_ = total_before.holds(table) ? std::move(total_before) : PortfolioTotal(table);
            continue;
        }
        nb::object position;
        if (contains(positions, key)) position = positions[key];
        if (const auto found = handed.find(table.ptr()); found != handed.end()) {
            Stock &kept = before[found->second];
            const StockRun &run = *kept.in_cpp()->run;
            if (key.is(kept.code) && position.is_valid() && position.is(kept.position) && run.holds_result(table) &&
                run.holds_position(position)) {
                handed.erase(found);
                add(std::move(kept));
                continue;
            }
        }
        Stock stock;
        stock.code = nb::borrow(key);
        stock.result = nb::borrow(table);
        stock.position = position;
        add(std::move(stock));
    }
    position_entries_ = nb::borrow<nb::dict>(positions.attr("copy")());
    results_ = std::move(results);
    positions_ = std::move(positions);
    dates_known_ = false;
    day_ran_ = false;
}

void PortfolioRun::day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt) {
    date_dt_ = date_dt.is_valid() ? nb::borrow(date_dt) : nb::object();
    for (Stock &stock : stocks_) {
        stock.stored = false;
        if (Stock::InCpp *held = stock.in_cpp()) held->rows_before = held->run->rows().size();
    }
    const nb::list orders = day_orders(names_, with_.logger, symbols_and_orders);
    nb::object init_cash = total_.initial_cash(names_, with_.init_cash);
    std::int64_t cash = total_.cash(init_cash);

    if (nb::len(orders) == 0) {
        // every stock brought to the day; a halted one is left to the carrying below
        for (Stock &stock : stocks_) {
            if (!stock.in_cpp() && !stock.position.is_valid()) raise_key_error(stock.code);
            noted(function_, stock_day_note(stock.code, day), [&] {
                try {
                    update(stock, nb::int_(0), day, trade_close);
                    stock.stored = true;
                } catch (nb::python_error &error) {
                    if (!is_halt(error)) throw;
                }
            });
        }
    } else {
        for (nb::handle pair : orders) {
            const std::vector<nb::object> item = unpack(pair, 2);
            const std::int64_t moved = noted(function_, stock_day_note(item[0], day), [&] {
                return ordered(item[0], item[1], day, trade_close, cash);
            });
            cash = backtest::add(cash, moved);
        }
    }

    align(day, init_cash, cash);
    day_ran_ = true;
    if (holding_ == Holding::InCpp) {
        for (Stock &stock : stocks_) hold_in_cpp(stock);
        total_.hold_as_rows(result_written_);
    } else {
        // as the next day function would be given it: its initial cash and cash read from the table
        total_.hold_as_table(result_types_);
    }
}

std::pair<nb::dict, nb::dict> PortfolioRun::hand_out() {
    if (!day_ran_) return {results_, positions_};
    results_ = nb::dict();
    for (Stock &stock : stocks_) {
        if (Stock::InCpp *held = stock.in_cpp()) {
            stock.result = held->run->result_table();
            if (stock.stored || !stock.position.is_valid()) stock.position = held->run->position_table();
        }
        results_[stock.code] = stock.result;
        if (stock.position.is_valid()) position_entries_[stock.code] = stock.position;
        stock.stored = false;
    }
    if (total_.present()) results_[TOTAL] = total_.table(result_types_);
    positions_ = nb::borrow<nb::dict>(position_entries_.attr("copy")());
    day_ran_ = false;
    return {results_, positions_};
}

void PortfolioRun::take_back() {
    if (!as_handed()) resume_keeping(results_, positions_);
}

bool PortfolioRun::as_handed() const {
    if (nb::len(results_) != stocks_.size() + (total_.present() ? 1 : 0) ||
        nb::len(positions_) != nb::len(position_entries_))
        return false;
    std::size_t i = 0;
    for (auto [key, table] : results_) {
        if (is_total(key)) {
            if (!total_.holds(table)) return false;
            continue;
        }
        if (i == stocks_.size()) return false;
        const Stock &stock = stocks_[i++];
        if (!key.is(stock.code) || !table.is(stock.result)) return false;
        if (const Stock::InCpp *held = stock.in_cpp(); held && !held->run->holds_result(table)) return false;
    }
    auto entry = position_entries_.begin();
    for (auto [key, table] : positions_) {
        if (!key.is((*entry).first) || !table.is((*entry).second)) return false;
        ++entry;
    }
    for (const Stock &stock : stocks_)
        if (const Stock::InCpp *held = stock.in_cpp(); held && !held->run->holds_position(stock.position)) return false;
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

std::unique_ptr<StockRun> PortfolioRun::stock_run(nb::handle code) const {
    return std::make_unique<StockRun>(
        *stock_names_,
        code,
        with_.logger,
        StockRun::Terms{.costs = costs_, .allow_loan = true, .use_notadj = is_true(with_.use_notadj), .init_cash = 0});
}

void PortfolioRun::hold_in_cpp(Stock &stock) {
    if (stock.in_cpp() || !stock_names_ || !stock.position.is_valid()) return;
    // a code the update refuses stays in its tables, where the update is called and refuses it
    if (!fits_argument(update_, "symbol", stock.code)) return;
    std::unique_ptr<StockRun> run = stock_run(stock.code);
    const bool whole = holds_readable([&] {
        run->take_over(stock.result, stock.position);
        return run->writes_whole_table() && in_date_order(run->rows());
    });
    if (!whole) return;
    // its rows are the portfolio's dates: the day brought it to every one, and it has no other
    const bool covers = dates_known_ && run->rows().size() == dates_.size();
    if (!covers) dates_known_ = false;
    stock.held = Stock::InCpp{.run = std::move(run), .covered = covers ? dates_.size() : 0};
}

void PortfolioRun::update(Stock &stock, nb::handle order, std::int64_t day, bool trade_close) {
    if (Stock::InCpp *held = stock.in_cpp()) {
        check_update_arguments(stock.code, order);
        held->run->update(day, exact_int(order), trade_close);
        return;
    }
    if (!date_dt_.is_valid()) date_dt_ = date_of_day(names_, day);
    auto [result, position] = update_tables(stock, order, trade_close);
    if (!result.is_none()) stock.result = result;
    if (!position.is_none()) stock.position = position;
}

std::pair<nb::object, nb::object> PortfolioRun::update_tables(const Stock &stock, nb::handle order, bool trade_close) {
    nb::handle df_position = stock.position.is_valid() ? nb::handle(stock.position) : nb::none();
    if (own_update_) {
        check_update_arguments(stock.code, order);
        return host::update_tables(*stock_names_,
                                   {.symbol = stock.code,
                                    .order = order,
                                    .date = date_dt_,
                                    .df_result = stock.result,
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
    keywords["date"] = date_dt_;
    keywords["df_result"] = stock.result;
    keywords["df_position"] = df_position;
    keywords["init_cash"] = 0;
    keywords["trade_close"] = trade_close;
    keywords["allow_loan"] = true;
    const std::vector<nb::object> pair = unpack(call_by_name(update_, keywords, with_), 2);
    return {pair[0], pair[1]};
}

void PortfolioRun::check_update_arguments(nb::handle code, nb::handle order) const {
    check_argument(update_, "symbol", code);
    check_argument(update_, "order", order);
    check_argument(update_, "slippage_tick", with_.slippage_tick);
}

std::int64_t PortfolioRun::ordered(nb::handle code, nb::handle quantity, std::int64_t day, bool trade_close,
                                   std::int64_t cash) {
    nb::object order = whole_quantity(quantity);
    std::optional<std::size_t> found = find(code);
    if (!found) {
        Stock fresh;
        fresh.code = nb::borrow(code);
        if (holding_ == Holding::InCpp && stock_names_) {
            std::unique_ptr<StockRun> run = stock_run(code);
            run->start(result_types_, position_types_);
            fresh.held = Stock::InCpp{.run = std::move(run)};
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
    std::int64_t cash_flow = 0;
    if (Stock::InCpp *held = stock.in_cpp()) {
        StockRun &run = *held->run;
        StockRun::Saved before = run.save();
        update(stock, order, day, trade_close);
        // pandas' own text for the last row of none, word for word: callers match it
        if (run.rows().empty()) raise(PyExc_IndexError, "single positional indexer is out-of-bounds");
        cash_flow = run.rows().back().cashflow;
        if (over_cash_limit(names_, with_.logger, with_.allow_loan, stock.code, day, cash, cash_flow)) {
            run.restore(std::move(before));
            update(stock, nb::int_(0), day, trade_close);
            cash_flow = 0;
        }
    } else {
        // ordered without a position entry: from an empty one
        if (!stock.position.is_valid()) stock.position = names_("EMPTY_DF_POSITION").attr("copy")();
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

void PortfolioRun::align(std::int64_t day, nb::handle init_cash, std::int64_t cash) {
    const std::size_t known = gather_dates(day);
    if (dates_.empty() || stocks_.empty()) {
        // no table has a row: the day's result dictionary holds "TOTAL" alone
        stocks_.clear();
        index_ = nb::dict();
        total_.cash_row(day, cash);
        // the dates the next day starts from: "TOTAL"'s, the day's row among them
        const std::int64_t today = dates::midnight(day);
        if (dates_.empty() || dates_.back() < today)
            dates_.push_back(today);
        else if (!std::binary_search(dates_.begin(), dates_.end(), today))
            dates_.insert(std::lower_bound(dates_.begin(), dates_.end(), today), today);
        return;
    }
    // "TOTAL"'s rows of the first dates stand where each stock's rows of those
    // dates do: a stock that held them, or one that joined today (zero rows add nothing)
    std::size_t keep = known;
    std::vector<std::vector<Row>> read;  // the rows of the stocks held as tables
    read.reserve(stocks_.size());
    std::vector<backtest::DatedRows> brought;
    for (Stock &stock : stocks_) {
        if (const Stock::InCpp *held = stock.in_cpp(); !held || (held->covered != known && held->rows_before != 0))
            keep = 0;
        brought.push_back(noted(function_, stock_day_note(stock.code, day), [&] { return carry(stock, known, read); }));
    }
    total_.sum(dates_, brought, summation_cash(init_cash), keep);
}

std::size_t PortfolioRun::gather_dates(std::int64_t day) {
    const bool all_in_cpp =
        std::all_of(stocks_.begin(), stocks_.end(), [](const Stock &stock) { return stock.in_cpp() != nullptr; });
    if (dates_known_ && all_in_cpp && (total_.held_as_rows() || !total_.present())) {
        std::vector<std::int64_t> added;
        for (const Stock &stock : stocks_) {
            const std::vector<Row> &rows = stock.in_cpp()->run->rows();
            for (std::size_t i = stock.in_cpp()->rows_before; i < rows.size(); ++i) added.push_back(rows[i].date);
        }
        // the day itself: a stock halted that day is carried to it, and "TOTAL" has its row
        added.push_back(dates::midnight(day));
        std::sort(added.begin(), added.end());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        const std::size_t known = dates_.size();
        if (dates_.empty() || added.empty() || added.front() > dates_.back()) {
            dates_.insert(dates_.end(), added.begin(), added.end());
            return known;
        }
        std::vector<std::int64_t> merged;
        std::set_union(dates_.begin(), dates_.end(), added.begin(), added.end(), std::back_inserter(merged));
        dates_ = std::move(merged);
        return 0;
    }
    std::vector<std::int64_t> every;
    for (const Stock &stock : stocks_) {
        if (const Stock::InCpp *held = stock.in_cpp())
            for (const Row &row : held->run->rows()) every.push_back(row.date);
        else if (!stock.result.is_none())
            for (std::int64_t date : read_days(stock.result)) every.push_back(date);
    }
    total_.add_dates(every);
    // the day itself, when any table has a row (without one, "TOTAL" alone gets the day's row)
    if (!every.empty()) every.push_back(dates::midnight(day));
    std::sort(every.begin(), every.end());
    every.erase(std::unique(every.begin(), every.end()), every.end());
    dates_ = std::move(every);
    dates_known_ = true;
    return 0;
}

backtest::DatedRows PortfolioRun::carry(Stock &stock, std::size_t known, std::vector<std::vector<Row>> &read) {
    // a run at actual prices values the days it carries at them, as its updates value the days they run
    const bool actual = is_true(with_.use_notadj);
    if (Stock::InCpp *held = stock.in_cpp()) {
        std::vector<Row> &rows = held->run->rows();
        // read_stock_code on a table without rows: the table library's KeyError
        if (rows.empty()) raise(PyExc_KeyError, nb::int_(0));
        // the dates it holds already are not looked for again
        const std::span<const std::int64_t> walk =
            held->covered >= known && known > 0 ? std::span(dates_).subspan(known) : std::span(dates_);
        const backtest::Lots &lots = held->run->lots();
        if (carry_rows(names_, stock.code, actual, rows, true, walk, dates_, [&] { return backtest::total_qty(lots); }))
            held->run->rows_changed();
        held->covered = dates_.size();
        return {rows, true};
    }
    if (!stock.position.is_valid()) raise_key_error(stock.code);
    nb::object code = read_stock_code(stock.result);
    std::vector<Row> &rows = read.emplace_back(read_stock_rows(stock.result, stock.code));
    const bool ascending = in_date_order(rows);
    const nb::object position = stock.position;
    const bool changed =
        carry_rows(names_, code, actual, rows, ascending, dates_, dates_, [&] { return read_held_shares(position); });
    stock.result = changed ? write_result(nb::none(), rows, code, table_types_of(stock.result, RESULT_TABLE))
                           : stock.result.attr("reset_index")("drop"_a = true);
    return {rows, ascending};
}

std::int64_t PortfolioRun::summation_cash(nb::handle init_cash) const {
    check_argument(summation_, "init_cash", init_cash);
    return exact_int(init_cash);
}

}  // namespace tulvan::backtest::host
