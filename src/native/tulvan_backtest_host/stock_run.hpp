// One stock's run between reading its tables and building them again, as
// refem's update and whole-period runs and the portfolio's days share it.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_events.hpp"
#include "tulvan_backtest_host/module_names.hpp"
#include "tulvan_backtest_host/run_tables.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tulvan::backtest::host {

// The core's book, the latest simulated day and the rows written since the
// run's tables were read. Each update() is what one call of
// backtest_update_stock_daily does after it has its tables: the date test, the
// stock-code test, one price request and the days since the latest one, with
// the names of refem (`names`) it would use.
//
// A run holds its result table in one of two ways: whole, as rows it writes
// itself (started empty, or taking over tables that hold just what it would
// write), or as a table it continues (resumed), the rows after it its own.
class StockRun {
public:
    // The terms of a stock's days: its costs, whether the cash may fall below
    // zero, whether it trades at the actual close (CLOSE_NOTADJ), and the
    // initial cash of a result table without rows.
    struct Terms {
        backtest::Costs costs;
        bool allow_loan;
        bool use_notadj;
        std::int64_t init_cash;
    };

    StockRun(ModuleNames names, nb::handle symbol, nb::handle logger, const Terms &terms)
        : names_(names),
          symbol_(nb::borrow(symbol)),
          text_(code_text(symbol)),
          logger_(nb::borrow(logger)),
          terms_(terms),
          events_(names, logger) {}

    // Continues the run of these tables: what it writes from now on follows them.
    void resume(nb::handle df_result, nb::handle df_position);

    // resume(), then, where a table holds just what the run would write of its
    // rows (the writer's columns in their types, rows numbered from 0, this
    // stock's code on every row, whole days), the run holds it whole again and
    // takes it for one it handed out, so that it keeps telling whether it
    // comes back as it went.
    void take_over(nb::handle df_result, nb::handle df_position);

    // Starts from no rows and no lots; the tables are written in these column types.
    void start(TableTypes result_types, TableTypes position_types);

    // Simulates the trading days after the latest one up to `target_day`, the
    // order on that day; false (and reported) for a code outside the list.
    bool update(std::int64_t target_day, std::int64_t order, bool trade_close);

    // The tables the run hands out for its rows and its lots: the ones it
    // handed out last while nothing changed them since, else new ones (those
    // the run resumed, with what it wrote since, in their column types). The
    // run holds them, and is their one holder.
    nb::object result_table();
    nb::object position_table();
    // A new position table of the lots as position_table() writes it, not
    // taken for one handed out.
    nb::object position_written() const;

    // The tables it handed out last, while they stand for its rows and lots
    // (none once an update or a carried row changed them, or before any).
    nb::handle handed_result() const { return handed_result_.table(); }
    nb::handle handed_position() const { return handed_position_.table(); }

    // Whether `df_result` or `df_position` is the table it handed out last and
    // still holds what the run holds: an order function is handed them and may
    // change them. Never for a table the run continues.
    bool holds_result(nb::handle df_result) const;
    bool holds_position(nb::handle df_position) const;
    // Both of the tables it handed out last do so.
    bool handed_stand() const { return holds_result(handed_result()) && holds_position(handed_position()); }

    // For a run that holds its table whole, that table's rows; a caller that
    // adds rows (the portfolio's carried days) calls rows_changed() after.
    std::vector<backtest::Row> &rows();
    const std::vector<backtest::Row> &rows() const;
    // It writes its result table whole, from its rows, in the writer's own column types.
    bool writes_whole_table() const;
    const backtest::Lots &lots() const;
    // The next day continues from the last row, as an update reading the table would.
    void rows_changed();

    // The run as it stands, to take an update back (the portfolio's cash limit does).
    struct Saved {
        std::size_t rows;
        backtest::Book book;
        std::optional<std::int64_t> last_day;
    };
    Saved save() const;
    void restore(Saved saved);

private:
    const TableBuilder &builder();

    ModuleNames names_;
    nb::object symbol_;
    std::string text_;
    nb::object logger_;
    Terms terms_;
    HostEvents events_;
    nb::object df_result_, df_position_;  // the tables it continues (none: it holds them whole)
    // the stock codes of the lots it read from df_position_, as they stood then (see read_lot_codes)
    nb::object lot_codes_ = nb::none();
    TableTypes result_types_, position_types_;
    HandedTable handed_result_, handed_position_;  // see handed_result()
    std::optional<TableBuilder> builder_;          // made when a table is first built
    backtest::Book book_;
    std::optional<std::int64_t> last_day_;
    std::vector<backtest::Row> rows_;
};

// How a run holds a stock from one update to the next: as the tables an update
// is given and returns, or as its rows and lots in C++.
enum class Holding : std::uint8_t { AsTables, InCpp };

// The single-stock update a module's runs call (its backtest_update_stock_daily)
// and the work a run may do in its place, decided here once for both modules.
struct StockUpdate {
    // A caller replaced it: it is called by name, on tables.
    struct ByName {};
    // refem's own: its work is done here, through refem's names. In C++ where
    // refem's _date2dt and calc_init_cash_from_df_result are the package's own
    // too, so that a run may hold the rows in C++ and skip asking them what it
    // knows they answer; on the tables otherwise (or where a run says so).
    struct Own {
        ModuleNames refem;
        Holding holding;
    };

    nb::object function;
    std::variant<ByName, Own> work;

    static StockUpdate of(const ModuleNames &names);

    // The names its own work reads; none when it is called by name.
    const ModuleNames *refem() const;
    // Where a run may hold its stocks.
    Holding holding() const;
    // The same update, its stocks held as tables.
    StockUpdate held_as_tables() const;
};

// What an update reads of a result table that has rows: its initial cash, by
// `names`' calc_init_cash_from_df_result, which must answer exactly an int
// (the type error "Expected int, got ..." otherwise); none without rows.
std::optional<std::int64_t> table_init_cash(const ModuleNames &names, nb::handle df_result);

// The arguments of one call of backtest_update_stock_daily, the fees already
// taken as the costs.
struct UpdateCall {
    nb::handle symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan;
    backtest::Costs costs;
    nb::handle use_notadj, logger;
};

// What one call of backtest_update_stock_daily does with its arguments, the
// logger aside: the tables (None: new ones), the initial cash from a table that
// has rows, the update, and the tables it returns (copies of those given for a
// code outside the list). `names` are those of refem, whose function this is,
// looked up as the function would: its _date2dt, calc_init_cash_from_df_result,
// empty tables, code lists, prices and warnings.
std::pair<nb::object, nb::object> update_tables(const ModuleNames &names, const UpdateCall &with);

}  // namespace tulvan::backtest::host
