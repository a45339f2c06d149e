// A portfolio's days as the portfolio module makes them: the day's order list,
// and a portfolio kept from one day to the next, which both the one-day
// function and the runs over a period are made of.
#pragma once

#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/stock_run.hpp"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tulvan::backtest::host {

namespace nb = nanobind;
using namespace nb::literals;

inline constexpr const char *TOTAL = "TOTAL";

bool is_total(nb::handle key);

// A stock with no price for the day (a halt): the single-stock update finds no
// trading day after its last row ("해당 날짜의 주식 가격이 존재하지 않음"), or,
// from the second day of a halt, no row at all ("데이터 없음").
bool is_halt(nb::python_error &error);

// The portfolio's cash limit, which applies only when allow_loan is False
// itself: an order whose cash flow would take the cash below zero is reported
// (true), and its stock's day is then run again without it.
bool over_cash_limit(const ModuleNames &names, nb::handle logger, nb::handle allow_loan, nb::handle code,
                     std::int64_t day, std::int64_t cash, std::int64_t cash_flow);

// A stock's closes from the day of `first` to the day of `last` (time stamps),
// in one request; a failed request gives none, leaving the rows they were for unpriced.
backtest::Closes closes_between(const ModuleNames &names, nb::handle code, std::int64_t first, std::int64_t last);

// A stock's rows with a row for every date (time stamps, ascending), the
// closes fetched once over the dates' range when a new row needs them; the
// rows as they were (and false) when none is missing.
struct Interpolated {
    std::vector<Row> rows;
    bool changed;  // rows were added
};

Interpolated bring_to_dates(const ModuleNames &names, nb::handle code, std::vector<Row> rows, nb::handle df_position,
                            std::span<const std::int64_t> dates);

// int(quantity), truncating; any failure is the day's value error.
nb::object whole_quantity(nb::handle quantity);

// The orders a day executes, in the order it executes them: the sells, then
// the buys, each in list order (quantities of 0 dropped); codes outside the
// stock-code list reported and dropped, then every order of a code ordered
// more than once (one report per code).
nb::list day_orders(const ModuleNames &names, nb::handle logger, nb::handle symbols_and_orders);

// The column types of an empty table when they are those the writer makes (none otherwise).
std::optional<nb::dict> made_types(nb::handle df, const ColumnTable &table);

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
    // How the stocks it starts, and the tables it is given, are held (see above):
    // as tables, or in C++ where they hold just what it would write (a run over
    // a period whose names are all the package's own).
    enum class Holding : std::uint8_t { AsTables, InCpp };

    // `call`: the portfolio function at work; its module's names are the day's.
    PortfolioRun(const Call &call, const RunSettings &with, Holding holding)
        : names_(call),
          with_(with),
          holding_(holding),
          costs_(costs(with.broker_fee_percent, with.exchange_fee_percent, with.trade_tax_percent,
                       PyLong_CheckExact(with.slippage_tick.ptr()) ? with.slippage_tick : nb::int_(0))) {
        result_types_ = column_types(names_("EMPTY_DF_RESULT"));
        position_types_ = column_types(names_("EMPTY_DF_POSITION"));
        result_written_ = written_types(result_types_, RESULT_TABLE);
    }

    Holding holding() const { return holding_; }

    // The single-stock update the portfolio calls, and whether it is the
    // package's own (its work is then done here, through `stock_names`, the
    // names of refem it would use).
    void set_update(nb::handle update, bool own);

    // Continues from the dictionaries as a day is given them (None: empty),
    // held as its Holding says.
    void resume(nb::handle results, nb::handle positions);

    // One day, by its number; `date_dt` is the calendar date the single-stock
    // updates are given (made from the day when not given).
    void day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt = nb::handle());

    // The dictionaries as backtest_update_stock_port_daily returns them after
    // the day: every result table new; a position table new for each stock the
    // day stored, the one given or handed out before otherwise. The run keeps
    // them, to see whether they come back as they went (unchanged()).
    std::pair<nb::dict, nb::dict> hand_out();

    // Whether the dictionaries are those hand_out() made (or resume() was
    // given) as they went: the same keys in the same order, the same tables,
    // each held in C++ still holding what the run holds. An order function is
    // handed them and may change them; the run then resumes from them. (A
    // table the run holds as a table is read afresh each day anyway.)
    bool unchanged(nb::handle results, nb::handle positions);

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

    [[noreturn]] static void raise_key_error(nb::handle key);

    std::optional<std::size_t> find(nb::handle code) const;

    void add(Stock stock);

    bool all_in_cpp() const;

    std::unique_ptr<StockRun> stock_run(nb::handle code) const;

    // A stock held as tables taken over in C++, where they hold just what the run would write.
    void hold_in_cpp(Stock &stock);

    bool made_types_of(nb::handle df) const;

    // "TOTAL" as rows, where its table holds just what the run would write.
    void hold_total_in_cpp();

    // The initial cash "TOTAL" was started from (calc_init_cash_from_df_result
    // of a "TOTAL" with rows), else the argument; None passes here, and the
    // summation refuses it.
    nb::object initial_cash() const;

    // The single-stock update of one stock, as the portfolio calls it, by
    // keywords: in C++ (its own argument tests first), or on the stock's tables.
    void update(Stock &stock, nb::handle order, std::int64_t day, bool trade_close);

    // The update of a stock held as tables: refem's own work on them, or the update by name.
    std::pair<nb::object, nb::object> update_tables(const Stock &stock, nb::handle order, nb::handle date_dt,
                                                    bool trade_close, nb::handle df_result, nb::handle df_position);

    // One order of a day with orders; returns the cash it moved.
    std::int64_t ordered(nb::handle pair, std::int64_t day, bool trade_close, std::int64_t cash);

    // Every stock brought to the union of the dates, then "TOTAL": the stocks
    // and "TOTAL" all held in C++, the union known from the day before.
    void carry_in_cpp(std::int64_t day, nb::handle init_cash_object, std::int64_t cash);

    // The same where some table is held as a table: the union read from every
    // table, each stock brought to it as a day reads and writes its tables.
    void carry_as_tables(std::int64_t day, nb::handle init_cash_object, std::int64_t cash);

    // The initial cash as the summation's own argument test takes it (exactly an int).
    static std::int64_t summation_cash(nb::handle init_cash);

    // A portfolio of cash alone: the day's row after those "TOTAL" has.
    void total_cash_row(std::int64_t day, std::int64_t cash);

    // The day's dates joined to the union: those of the rows the updates wrote,
    // or the day itself for a portfolio of cash alone. False when one falls
    // before a date the union had (the tables are then brought to it whole).
    bool add_dates(std::int64_t day);

    // interpolate_df_result on a stock held in C++: a row for each date of the
    // union it lacks. It had every date before `known` (the union's first
    // dates), so only the later ones are looked for.
    void carry(Stock &stock, std::size_t known);

    ModuleNames names_;
    std::optional<ModuleNames> stock_names_;  // refem's, while its update is the package's own
    RunSettings with_;
    Holding holding_;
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

}  // namespace tulvan::backtest::host
