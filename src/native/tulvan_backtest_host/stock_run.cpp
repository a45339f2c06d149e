/*
 * Carries one stock from its tables through simulated days and back to tables. Loading fills the
 * book, the latest day and the stock codes of the lots; each update prices the days after the
 * latest one, lets the core advance the book and append rows, and drops the tables handed out.
 * Tables are built only when asked for and kept until the next change. Whether df_result_ is None
 * decides how the rows are written: alone, or after the table being continued. The end of the file
 * picks the update a module's runs call, and does one whole call of it.
 */
#include "tulvan_backtest_host/stock_run.hpp"

#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/trading_days.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

namespace tulvan::backtest::host {

// The account comes from the last row by position but last_day_ from the latest date, so the two
// may differ in a table out of date order. rows_ is emptied because it holds only what follows
// df_result_.
void StockRun::resume(nb::handle df_result, nb::handle df_position) {
    df_result_ = nb::borrow(df_result);
    df_position_ = nb::borrow(df_position);
    result_types_ = table_types(column_types(df_result), RESULT_TABLE);
    position_types_ = table_types(column_types(df_position), POSITION_TABLE);
    handed_result_ = handed_position_ = HandedTable();
    book_ = {read_account(df_result), read_lots(df_position)};
    lot_codes_ = read_lot_codes(df_position);
    rows_.clear();
    last_day_.reset();
    if (row_count(df_result) > 0) last_day_ = read_last_day(df_result);
}

// resume() comes first so that the run is complete even if neither check below succeeds. The two
// tables are judged apart: one may be held whole while the other is still continued or kept as
// given.
void StockRun::take_over(nb::handle df_result, nb::handle df_position) {
    resume(df_result, df_position);
    // what the dictionaries hold for the run, which it reads back where it holds a table whole
    handed_result_ = HandedTable::unread(nb::borrow(df_result));
    handed_position_ = HandedTable::unread(nb::borrow(df_position));
    const nb::dict result_written = written_types(result_types_.types, RESULT_TABLE);
    std::vector<backtest::Row> rows;
    // The rows are read into a local and reach rows_ only after holds_rows has compared them with
    // the table; otherwise rows_ stays empty and the table is continued.
    if (holds_readable([&] {
            rows = read_rows(df_result);
            return holds_rows(df_result, rows, symbol_, result_written);
        })) {
        rows_ = std::move(rows);
        // With the rows now in rows_, leaving the table here would make result_table() write them
        // twice.
        df_result_ = nb::none();
        result_types_ = table_types(result_written, RESULT_TABLE);
        handed_result_ = HandedTable(nb::borrow(df_result), result_written);
    }
    // Works on a copy: if the comparison fails, the book's own lots must still carry the origins
    // that point into lot_codes_.
    backtest::Lots lots = book_.lots;
    for (backtest::Lot &lot : lots) lot.origin = -1;  // written with this stock's code
    const nb::dict position_written = written_types(position_types_.types, POSITION_TABLE);
    if (holds_lots(df_position, lots, symbol_, position_written)) {
        book_.lots = std::move(lots);
        df_position_ = nb::none();
        position_types_ = table_types(position_written, POSITION_TABLE);
        handed_position_ = HandedTable(nb::borrow(df_position), position_written);
    }
}

// Sets only the tables and their types; book_, rows_ and last_day_ stay as they are, so it belongs
// on a newly constructed run.
void StockRun::start(TableTypes result_types, TableTypes position_types) {
    df_result_ = df_position_ = lot_codes_ = nb::none();
    result_types_ = std::move(result_types);
    position_types_ = std::move(position_types);
    handed_result_ = handed_position_ = HandedTable();
}

bool StockRun::update(std::int64_t target_day, std::int64_t order, bool trade_close) {
    // an update makes its tables anew, whatever it does (a code outside the list: copies of them)
    handed_result_ = handed_position_ = HandedTable();
    // the same day asked twice reads "in the past": the note says which day the table already holds
    if (last_day_ && *last_day_ >= target_day)
        raise_noted(PyExc_ValueError,
                    "date 값이 과거임",
                    stock_day_note(symbol_, target_day) + ": df_result 의 마지막 날짜 " + dates::iso_date(*last_day_));
    // Tested before prices are requested. A refusal leaves the book, the rows and the latest day
    // untouched.
    if (!contains(names_(RunName::_get_stock_symbols)(), symbol_)) {
        report(names_, logger_, backtest::dated_report(backtest::Refusal::InvalidSymbol, text_, target_day));
        return false;
    }
    // The request starts on the latest day itself, which read_price_days then leaves out. With a
    // latest day of 3 March and a target of 6 March, it asks for 3 to 6 March and simulates the
    // trading days from the 4th on. A run without a latest day asks for the target day alone.
    nb::object df_close = request_prices(
        names_, symbol_, date_of_day(names_, last_day_.value_or(target_day)), date_of_day(names_, target_day));
    const auto days = read_price_days(df_close, symbol_, last_day_, terms_.use_notadj);
    if (days.empty()) raise(PyExc_ValueError, messages::NO_PRICE_ON_DAY);
    backtest::run_update(book_,
                         days,
                         {target_day, order, trade_close, terms_.allow_loan, terms_.init_cash},
                         terms_.costs,
                         text_,
                         events_,
                         rows_);
    // Taken from the last row written, not from target_day, so the next date test and price
    // request follow the rows as they stand.
    last_day_ = dates::day_of(rows_.back().date);
    return true;
}

// Asking twice without a change between gives the same object. A continued table is marked unread,
// so holds_result() does not vouch for it; the other two cases record what was written, for later
// comparison.
nb::object StockRun::result_table() {
    if (!handed_result_.table().is_valid()) {
        if (!df_result_.is_none())
            handed_result_ = HandedTable::unread(write_result(df_result_, rows_, symbol_, result_types_));
        else if (result_types_.own)
            // a table of the run's own rows in the writer's types: built so that it can be read back cheaply
            handed_result_ = HandedTable(builder().result(rows_, symbol_));
        else
            handed_result_ = HandedTable(write_result(nb::none(), rows_, symbol_, result_types_),
                                         written_types(result_types_.types, RESULT_TABLE));
    }
    return nb::borrow(handed_result_.table());
}

nb::object StockRun::position_table() {
    if (!handed_position_.table().is_valid()) {
        if (!df_position_.is_none())
            handed_position_ = HandedTable::unread(position_written());
        else if (position_types_.own)
            handed_position_ = HandedTable(builder().position(book_.lots, lot_codes_, symbol_));
        else
            handed_position_ = HandedTable(position_written(), written_types(position_types_.types, POSITION_TABLE));
    }
    return nb::borrow(handed_position_.table());
}

nb::object StockRun::position_written() const {
    return write_position(book_.lots, lot_codes_, symbol_, position_types_);
}

const TableBuilder &StockRun::builder() {
    if (!builder_) builder_.emplace();
    return *builder_;
}

bool StockRun::holds_result(nb::handle df_result) const { return handed_result_.holds(df_result, rows_, symbol_); }

bool StockRun::holds_position(nb::handle df_position) const {
    return handed_position_.holds(df_position, book_.lots, symbol_);
}

std::vector<backtest::Row> &StockRun::rows() { return rows_; }

const std::vector<backtest::Row> &StockRun::rows() const { return rows_; }

bool StockRun::writes_whole_table() const { return df_result_.is_none() && result_types_.own; }

const backtest::Lots &StockRun::lots() const { return book_.lots; }

// Needs at least one row. Only the result table is dropped: added rows leave the lots alone, so
// the position table handed out still stands.
void StockRun::rows_changed() {
    const backtest::Row &last = rows_.back();
    book_.account = {true, last.cash, last.total_value, last.profit, last.highwatermark};
    last_day_ = dates::day_of(last.date);
    handed_result_ = HandedTable();
}

// Keeps the number of rows instead of copying them, which counts on updates only appending: saved
// at 10 rows and grown to 12, restore() cuts back to 10. The continued tables and column types are
// not saved, so no resume() or start() may come between.
StockRun::Saved StockRun::save() const { return {rows_.size(), book_, last_day_}; }

void StockRun::restore(Saved saved) {
    rows_.resize(saved.rows);
    book_ = std::move(saved.book);
    last_day_ = saved.last_day;
    handed_result_ = handed_position_ = HandedTable();
}

StockUpdate StockUpdate::of(const ModuleNames &names) {
    nb::object function = names(RunName::backtest_update_stock_daily);
    if (!names.is_package_own(RunName::backtest_update_stock_daily)) return {std::move(function), ByName{}};
    // The function's own globals, not `names`, since the calling module may have imported it from
    // another: its helpers are looked up where it would find them itself.
    const ModuleNames refem = names.of(function.attr("__globals__"));
    // If either helper was replaced, the stock is held as tables, so that the replacement is still
    // called.
    const bool asks_own =
        refem.is_package_own(RunName::_date2dt) && refem.is_package_own(RunName::calc_init_cash_from_df_result);
    return {std::move(function), Own{refem, asks_own ? Holding::InCpp : Holding::AsTables}};
}

const ModuleNames *StockUpdate::refem() const {
    const Own *own = std::get_if<Own>(&work);
    return own ? &own->refem : nullptr;
}

Holding StockUpdate::holding() const {
    const Own *own = std::get_if<Own>(&work);
    return own ? own->holding : Holding::AsTables;
}

StockUpdate StockUpdate::held_as_tables() const {
    StockUpdate update = *this;
    if (Own *own = std::get_if<Own>(&update.work)) own->holding = Holding::AsTables;
    return update;
}

// The exact check also refuses subclasses of int, so a bool such as True raises the type error.
std::optional<std::int64_t> table_init_cash(const ModuleNames &names, nb::handle df_result) {
    if (row_count(df_result) == 0) return std::nullopt;
    nb::object derived = names(RunName::calc_init_cash_from_df_result)(df_result);
    if (!PyLong_CheckExact(derived.ptr())) raise_expected_int(derived);
    return exact_int(derived);
}

std::pair<nb::object, nb::object> update_tables(const ModuleNames &names, const UpdateCall &with) {
    const std::int64_t target_day = day_of_date(names(RunName::_date2dt)(with.date));
    nb::object result =
        with.df_result.is_none() ? names(RunName::EMPTY_DF_RESULT).attr("copy")() : nb::borrow(with.df_result);
    // Read even when a table's cash will replace it, so an unusable init_cash fails either way.
    // Given 1000 and a table whose rows answer 500, the run uses 500; with a table without rows it
    // keeps 1000.
    std::int64_t cash = exact_int(with.init_cash);
    if (!with.df_result.is_none()) cash = table_init_cash(names, result).value_or(cash);
    nb::object position =
        with.df_position.is_none() ? names(RunName::EMPTY_DF_POSITION).attr("copy")() : nb::borrow(with.df_position);
    StockRun run(names,
                 with.symbol,
                 with.logger,
                 {.costs = with.costs,
                  .allow_loan = is_true(with.allow_loan),
                  .use_notadj = is_true(with.use_notadj),
                  .init_cash = cash});
    run.resume(result, position);
    if (run.update(target_day, exact_int(with.order), is_true(with.trade_close)))
        return {run.result_table(), run.position_table()};
    // a code outside the list: copies of what was given, None staying None
    nb::object copy = names(RunName::copy);
    // `result` is no longer None here: a missing df_result comes back as an empty table, while a
    // missing df_position comes back as None.
    return {copy(result), with.df_position.is_none() ? nb::none() : copy(with.df_position)};
}

}  // namespace tulvan::backtest::host
