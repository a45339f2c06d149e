/*
 * Carries the stocks of a portfolio through a day, with two ways of holding a stock behind one set
 * of operations. A day starts with begin_day, may update a stock, brings it to the day's dates
 * with read_for_carry and carry, and ends with hand_out; hold_in_cpp can then replace given tables
 * by a StockRun for later days. The rows found missing and the closes read for them travel between
 * the two carry steps in a Carry. The position keys hold no table for a stock that has its own,
 * and ask the stocks for it when a dictionary is built or compared.
 */
#include "tulvan_backtest_host/portfolio_stocks.hpp"

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/portfolio_total.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

namespace {

// The update of a stock held as tables: refem's own work on them, or the update by name.
void update_tables_of(const StockWork &work, PortfolioStock::AsTables &tables, nb::handle code, nb::handle order,
                      Today &today) {
    // Made by the first stock held as tables that is updated today and kept in `today` for the
    // others; a stock held in C++ works from the day number and needs no date object.
    if (!today.date_dt.is_valid()) today.date_dt = date_of_day(work.names, today.day);
    nb::handle df_position = tables.position.is_valid() ? nb::handle(tables.position) : nb::none();
    std::pair<nb::object, nb::object> updated;
    // Where the update is refem's own, its work is done directly, so the argument tests a call by
    // name would meet are made here first.
    if (const ModuleNames *refem = work.update.refem()) {
        work.check_update_arguments(code, order);
        updated = update_tables(*refem,
                                {.symbol = code,
                                 .order = order,
                                 .date = today.date_dt,
                                 .df_result = tables.result,
                                 .df_position = df_position,
                                 .init_cash = nb::int_(0),
                                 .trade_close = nb::bool_(today.trade_close),
                                 .allow_loan = nb::bool_(true),
                                 .costs = work.costs,
                                 .use_notadj = work.with.use_notadj,
                                 .logger = work.with.logger});
    } else {
        updated = update_stock_by_name(
            work.update.function, work.with, code, order, today.date_dt, tables.result, df_position, today.trade_close);
    }
    // None in either place means that table stays as it was, so the update may replace one table
    // and leave the other.
    if (!updated.first.is_none()) tables.result = updated.first;
    if (!updated.second.is_none()) tables.position = updated.second;
}

}  // namespace

// Dereferences update.refem(), so it may be called only where the update is refem's own.
std::unique_ptr<StockRun> StockWork::new_run(nb::handle code) const {
    return std::make_unique<StockRun>(
        *update.refem(),
        code,
        with.logger,
        StockRun::Terms{.costs = costs, .allow_loan = true, .use_notadj = is_true(with.use_notadj), .init_cash = 0});
}

void StockWork::check_update_arguments(nb::handle code, nb::handle order) const {
    check_argument(update.function, "symbol", code);
    check_argument(update.function, "order", order);
    check_argument(update.function, "slippage_tick", with.slippage_tick);
}

Close StockWork::close() const { return close_of(with.use_notadj); }

std::pair<nb::object, nb::object> update_stock_by_name(nb::handle update, const RunSettings &with, nb::handle code,
                                                       nb::handle order, nb::handle date, nb::handle df_result,
                                                       nb::handle df_position, bool trade_close) {
    return update_by_name(update,
                          {.symbol = code,
                           .order = order,
                           .date = date,
                           .df_result = df_result,
                           .df_position = df_position,
                           .init_cash = nb::int_(0),
                           .trade_close = trade_close,
                           .allow_loan = nb::bool_(true)},
                          with);
}

// ---------------------------------------------------------------- a stock

nb::handle PortfolioStock::result() const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) return held->run->handed_result();
    return std::get<AsTables>(held_).result;
}

nb::handle PortfolioStock::position() const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) return held->run->handed_position();
    return std::get<AsTables>(held_).position;
}

bool PortfolioStock::has_position() const {
    // a stock held in C++ holds its lots, whether or not it has handed them out yet
    const AsTables *tables = std::get_if<AsTables>(&held_);
    return !tables || tables->position.is_valid();
}

bool PortfolioStock::stands_as_handed() const {
    const InCpp *held = std::get_if<InCpp>(&held_);
    return !held || held->run->handed_stand();
}

// Compares by identity: an equal copy of a table does not count. The position is tested for
// validity first, so that a missing entry cannot match a null handle of the run. The stand test
// comes last, since the very same table may have been written to since it was handed out.
bool PortfolioStock::keeps(nb::handle code, nb::handle result, nb::handle position) const {
    const InCpp *held = std::get_if<InCpp>(&held_);
    return held && code.is(code_) && result.is(held->run->handed_result()) && position.is_valid() &&
           position.is(held->run->handed_position()) && held->run->handed_stand();
}

std::int64_t PortfolioStock::held_shares() const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) return backtest::total_qty(held->run->lots());
    return read_held_shares(std::get<AsTables>(held_).position);
}

// The run stays owned by the stock; callers only borrow the pointer. A stock held as tables gives
// null whatever the position is.
const StockRun *PortfolioStock::lots_holder(nb::handle position) const {
    const InCpp *held = std::get_if<InCpp>(&held_);
    return held && position.is(held->run->handed_position()) ? held->run.get() : nullptr;
}

// Must come before the day's update and carry: a restatement left from yesterday would otherwise
// steer today's carry, and rows_before would still count from an earlier day.
void PortfolioStock::begin_day() {
    updated_today_ = false;
    lots_from_.reset();
    if (InCpp *held = std::get_if<InCpp>(&held_)) held->rows_before = held->run->rows().size();
}

// Turned from a day number into a midnight, the form in which the rows hold their dates.
void PortfolioStock::lots_restated_for(std::int64_t day) { lots_from_ = dates::midnight(day); }

// Does nothing for a stock that has an entry or is held in C++, so existing lots are never
// overwritten.
void PortfolioStock::give_position(nb::object empty) {
    if (AsTables *tables = std::get_if<AsTables>(&held_); tables && !tables->position.is_valid())
        tables->position = std::move(empty);
}

// The mark is set before the work is done, so it stands even when the update raises; restore does
// not clear it either, only begin_day does.
void PortfolioStock::update(const StockWork &work, nb::handle code, nb::handle order, Today &today) {
    updated_today_ = true;
    if (InCpp *held = std::get_if<InCpp>(&held_)) {
        work.check_update_arguments(code, order);
        held->run->update(today.day, exact_int(order), today.trade_close);
    } else {
        update_tables_of(work, std::get<AsTables>(held_), code, order, today);
    }
}

std::int64_t PortfolioStock::last_cash_flow() const {
    if (const AsTables *tables = std::get_if<AsTables>(&held_)) return backtest::host::last_cash_flow(tables->result);
    const std::vector<Row> &rows = std::get<InCpp>(held_).run->rows();
    // pandas' own text for the last row of none, word for word: callers match it
    if (rows.empty()) raise(PyExc_IndexError, "single positional indexer is out-of-bounds");
    return rows.back().cashflow;
}

// For a stock held as tables this copies two references and not the tables' contents: restore
// brings back which tables it held, not what was written into them meanwhile.
PortfolioStock::Snapshot PortfolioStock::snapshot() const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) return held->run->save();
    return std::get<AsTables>(held_);
}

// The snapshot must come from the same kind of holding, as std::get throws on the other one;
// hold_in_cpp must therefore not run between snapshot and restore.
void PortfolioStock::restore(Snapshot snapshot) {
    if (InCpp *held = std::get_if<InCpp>(&held_))
        held->run->restore(std::get<StockRun::Saved>(std::move(snapshot)));
    else
        held_ = std::get<AsTables>(std::move(snapshot));
}

// Appends the dates as the rows stand, without sorting them or dropping those `dates` has already.
// A result of None adds nothing.
void PortfolioStock::add_dates(std::vector<std::int64_t> &dates) const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) {
        for (const Row &row : held->run->rows()) dates.push_back(row.date);
    } else if (const nb::handle result = std::get<AsTables>(held_).result; !result.is_none()) {
        for (std::int64_t date : read_days(result)) dates.push_back(date);
    }
}

void PortfolioStock::add_written_dates(std::vector<std::int64_t> &dates) const {
    if (const InCpp *held = std::get_if<InCpp>(&held_)) {
        const std::vector<Row> &rows = held->run->rows();
        // Rows are added at the end, so those from rows_before on are the new ones: with 10 rows
        // as the day began and 12 now, the rows at 10 and 11 are reported. A stock held as tables
        // reports none here.
        for (std::size_t i = held->rows_before; i < rows.size(); ++i) dates.push_back(rows[i].date);
    }
}

const std::vector<Row> &PortfolioStock::rows_to_carry() const {
    const std::vector<Row> &rows = std::get<InCpp>(held_).run->rows();
    // read_stock_code on a table without rows: the table library's KeyError
    if (rows.empty()) raise(PyExc_KeyError, nb::int_(0));
    return rows;
}

// Fills carry.table on the first call and returns the same rows afterwards, so that carry does not
// read again what read_for_carry has read. The missing position entry is raised before the result
// table is touched.
CarriedTable &PortfolioStock::table_to_carry(Carry &carry) const {
    if (!carry.table) {
        const AsTables &tables = std::get<AsTables>(held_);
        if (!tables.position.is_valid()) raise_key_error(code_);
        carry.table.emplace(read_carried(code_, tables.result));
    }
    return *carry.table;
}

PortfolioStock::Carry PortfolioStock::read_for_carry(const StockWork &work, const PortfolioDates::Day &dates,
                                                     std::int64_t gap_end, std::vector<std::int64_t> &traded) const {
    Carry carry;
    std::int64_t last = 0;  // its last row's date
    if (const InCpp *held = std::get_if<InCpp>(&held_)) {
        const std::vector<Row> &rows = rows_to_carry();
        // A stock that lacks none of the dates returns here with no closes, so none are requested
        // for it and it adds nothing to `traded`.
        if (!backtest::lacks_dates({rows, backtest::RowOrder::Ascending}, dates.walk(held->covered))) return carry;
        last = rows.back().date;
        closes_once(work.names, code_, work.close(), dates.all(), carry.closes);
    } else {
        const CarriedTable &table = table_to_carry(carry);
        if (!backtest::lacks_dates({table.rows, table.order}, dates.all())) return carry;
        // A given table may stand in any order, so its last date is searched for, where a run's
        // rows ascend and the last one will do.
        last = std::max_element(table.rows.begin(), table.rows.end(), [](const Row &a, const Row &b) {
                   return a.date < b.date;
               })->date;
        closes_once(work.names, table.code, work.close(), dates.all(), carry.closes);
    }
    // The closes were filled on both paths above. With a last row on day 10 and gap_end 13, the
    // trading days looked for are those from 11 to 13.
    if (!updated_today_) add_traded_days(*carry.closes, dates::day_of(last), gap_end, traded);
    return carry;
}

backtest::DatedRows PortfolioStock::carry(const StockWork &work, PortfolioDates::Day &dates, Carry &carry,
                                          std::deque<std::vector<Row>> &read) {
    if (InCpp *held = std::get_if<InCpp>(&held_)) {
        std::vector<Row> &rows = held->run->rows();
        // Called only for the error it raises when there are no rows; the rows themselves are
        // changed in place through the reference above.
        rows_to_carry();
        // The result says whether rows were written; only then is the run told, since its
        // handed-out table no longer matches them. The shares are passed as a callable, so the
        // lots are counted only if asked for.
        if (carry_rows(
                work.names,
                code_,
                work.close(),
                rows,
                backtest::RowOrder::Ascending,
                dates.walk(held->covered),
                dates.all(),
                [&] { return held_shares(); },
                carry.closes,
                lots_from_))
            held->run->rows_changed();
        // Comes after carry_rows, which still needed the old coverage to find the dates to walk.
        // The second argument is true for a stock that had no rows as the day began.
        dates.brought(held->covered, held->rows_before == 0);
        return {rows, backtest::RowOrder::Ascending};
    }
    CarriedTable &table = table_to_carry(carry);
    AsTables &tables = std::get<AsTables>(held_);
    dates.brought_as_tables();
    // The full dates are passed twice, as a stock held as tables keeps no coverage that would
    // shorten the walk.
    carry_table(
        work.names,
        work.close(),
        tables.result,
        table,
        dates.all(),
        dates.all(),
        [&] { return held_shares(); },
        carry.closes,
        lots_from_);
    // The table and the rows leave the Carry here, so a Carry serves for one carry only.
    tables.result = std::move(table.table);
    return {read.emplace_back(std::move(table.rows)), table.order};
}

void PortfolioStock::hand_out() {
    // every day writes each stock's rows (the day's own one at least), so that its result table is new; its
    // position table is new where an update may have changed its lots, else the very one it had
    if (InCpp *held = std::get_if<InCpp>(&held_)) {
        // Called for their effect: the run keeps the tables it makes, and result() and position()
        // return them from then on.
        held->run->result_table();
        held->run->position_table();
    }
}

// The run is built aside and takes the place of the tables only at the end, so a stock that fails
// any test stays exactly as it was.
void PortfolioStock::hold_in_cpp(const StockWork &work, PortfolioDates &dates) {
    const AsTables *tables = std::get_if<AsTables>(&held_);
    if (!tables || work.update.holding() != Holding::InCpp || !tables->position.is_valid()) return;
    // a code the update refuses stays in its tables, where the update is called and refuses it
    if (!fits_argument(work.update.function, "symbol", code_)) return;
    std::unique_ptr<StockRun> run = work.new_run(code_);
    const bool whole = holds_readable([&] {
        // the tables taken over are those the dictionaries hold: handed out, as far as the run is concerned
        run->take_over(tables->result, tables->position);
        // Ascending order is required because the carry and last_cash_flow take the run's last row
        // for its latest.
        return run->writes_whole_table() && row_order(run->rows()) == backtest::RowOrder::Ascending;
    });
    if (!whole) return;
    // rows_before is 0 until the next begin_day, so add_written_dates would count every row taken
    // over as new before that.
    InCpp held{.run = std::move(run)};
    held.covered = dates.taken_over(held.run->rows().size());
    // Ends the life of the AsTables that `tables` points to, so nothing may read through it after
    // this.
    held_ = std::move(held);
}

// ---------------------------------------------------------------- the stocks

std::optional<std::size_t> PortfolioStocks::find(nb::handle code) const {
    const nb::object found = dict_entry(index_, code);
    if (!found.is_valid()) return std::nullopt;
    return nb::cast<std::size_t>(found);
}

// Points into the vector of stocks: a later add may move them, and clear ends them.
const PortfolioStock *PortfolioStocks::find_stock(nb::handle code) const {
    const std::optional<std::size_t> found = find(code);
    return found ? &stocks_[*found] : nullptr;
}

// The size before the append is the new stock's place, 0 for the first. The reference returned
// holds until the next add.
PortfolioStock &PortfolioStocks::add(PortfolioStock stock) {
    index_[stock.code()] = stocks_.size();
    return stocks_.emplace_back(std::move(stock));
}

void PortfolioStocks::clear() {
    stocks_.clear();
    index_ = nb::dict();
}

// The code leaves the index, so a second call for it finds nothing. The emptied element keeps its
// slot, so that the places of the other codes stay right; a walk over the stocks would still meet
// it.
std::optional<PortfolioStock> PortfolioStocks::take_kept(nb::handle code, nb::handle result, nb::handle position) {
    const std::optional<std::size_t> found = find(code);
    if (!found || !stocks_[*found].keeps(code, result, position)) return std::nullopt;
    if (PyDict_DelItem(index_.ptr(), code.ptr()) < 0) throw nb::python_error();
    return std::move(stocks_[*found]);
}

// ---------------------------------------------------------------- the position dictionary's keys

void PositionKeys::resume(nb::handle positions, const PortfolioStocks &stocks) {
    // Copied, so that the caller's dictionary is left alone while the key order is kept; writing
    // None to a key that exists does not move it.
    keys_ = nb::borrow<nb::dict>(positions.attr("copy")());
    for (const PortfolioStock &stock : stocks)
        if (stock.position().is_valid()) keys_[stock.code()] = nb::none();
}

nb::object PositionKeys::entry(nb::handle code) const {
    nb::object kept = dict_entry(keys_, code);
    return kept.is_valid() && !kept.is_none() ? kept : nb::object();
}

void PositionKeys::add(nb::handle code) {
    // in its place, where its code has an entry already
    keys_[code] = nb::none();
}

void PositionKeys::keep(nb::handle code, nb::handle table) { keys_[code] = table; }

// The stock's own table goes before the kept entry, so a key marked None still yields a table as
// long as its stock has one.
nb::handle PositionKeys::entry_of(nb::handle code, nb::handle kept, const PortfolioStocks &stocks) const {
    const PortfolioStock *stock = stocks.find_stock(code);
    return stock && stock->position().is_valid() ? stock->position() : kept;
}

nb::dict PositionKeys::dictionary(const PortfolioStocks &stocks) const {
    nb::dict positions;
    for (const auto &[code, kept] : dict_items(keys_)) positions[code] = entry_of(code, kept, stocks);
    return positions;
}

// Order counts as well as content: the same entries under A, B and under B, A do not match. Equal
// lengths are tested first, so that the two walks end together and `key` never passes the end.
bool PositionKeys::holds(nb::handle positions, const PortfolioStocks &stocks) const {
    if (nb::len(positions) != nb::len(keys_)) return false;
    const auto expected = dict_items(keys_);
    auto key = expected.begin();
    for (const auto &[code, table] : dict_items(positions)) {
        if (!code.is(key->first) || !table.is(entry_of(key->first, key->second, stocks))) return false;
        ++key;
    }
    return true;
}

}  // namespace tulvan::backtest::host
