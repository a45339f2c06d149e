// The two forms of a whole-period run's orders, as refem and portfolio share
// them: an order table (checked, its dates converted, its period completed)
// and an order function (its parameter names, its period, its calendar's end).
#pragma once

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/host_events.hpp"
#include "tulvan_backtest_host/values.hpp"

#include <span>
#include <vector>

namespace tulvan::backtest::host {

// The two forms a run's `order` takes.
enum class OrderForm : std::uint8_t { Table, Function };

// The form of `order`: a table (a pd.DataFrame), else a callable; anything
// else is refused, with the ValueError both modules' runs give.
OrderForm order_form(const ModuleNames &names, nb::handle order);

// An order table of one stock (dates unique) or of a portfolio (a SYMBOL column, a row per stock and date).
enum class OrderTableOf : std::uint8_t { Stock, Portfolio };

struct OrderTable {
    nb::object df;                         // a copy of the caller's table, DATE converted
    std::vector<std::int64_t> dates;       // DATE as midnights of the exchange's days
    std::vector<std::int64_t> quantities;  // ORDER
    bool typed;                            // DATE is datetime64[ns]
};

// The checks of an order table, in this order: its columns (SYMBOL too for a
// portfolio), ORDER of an integer type, DATE converted by the table library
// where it is not datetime64[ns], no row without a date or a quantity, no day
// twice (one stock's table only: a portfolio's has a row per stock), and no
// Saturday or Sunday anywhere. An order counts for its calendar day, whatever
// its time of day. An ORDER past 64 signed bits raises OverflowError.
OrderTable read_order_table(const ModuleNames &names, nb::handle order, OrderTableOf of);

// A missing start or end of the period: the earliest or latest order date, as "%Y%m%d".
void fill_period(const OrderTable &table, nb::object &start_date, nb::object &end_date);

// An order of a table that no day of its run applies: its date (a midnight) and its stock code.
struct UnappliedOrder {
    std::int64_t date;
    nb::object code;
};

// Reports, in the order given and dated with its date, each order of `unapplied`
// that lies in the period asked for (`start_date` to `end_date` as given or as
// fill_period completed them, each read by the module's _date2dt); those
// outside it stay dropped without a word, the caller having chosen the period.
// Without orders nothing is read.
void report_unapplied(const ModuleNames &names, nb::handle logger, nb::handle start_date, nb::handle end_date,
                      std::span<const UnappliedOrder> unapplied);

// The function's first parameters must bear `parameters`, in order; only the names
// are tested, not their kinds.
template <std::size_t N>
void check_parameter_names(const ModuleNames &names, nb::handle order, const char *const (&parameters)[N],
                           const char *const (&errors)[N], const char *too_few) {
    nb::list given = list_of(names(RunName::inspect).attr("signature")(order).attr("parameters"));
    if (nb::len(given) < N) raise(PyExc_ValueError, too_few);
    for (std::size_t i = 0; i < N; ++i)
        if (!given[i].equal(nb::str(parameters[i]))) raise(PyExc_ValueError, errors[i]);
}

struct FunctionPeriod {
    nb::object start, end;  // calendar dates
    std::int64_t end_day;
};

// Both dates are required, and the start may not follow the end.
FunctionPeriod function_period(const ModuleNames &names, nb::handle start_date, nb::handle end_date);

// An order function's run ends on its calendar's last trading day: an end date
// that is not it moves to it, and the logger is told.
void correct_end(std::span<const std::int64_t> calendar, std::int64_t end_day, nb::handle logger);

}  // namespace tulvan::backtest::host
