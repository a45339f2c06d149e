// A portfolio day's orders: the list the day executes, a quantity as it is
// executed, a stock with no price that day, and the portfolio's cash limit.
#pragma once

#include "tulvan_backtest_host/host_events.hpp"

#include <cstdint>
#include <optional>

namespace tulvan::backtest::host {

// The orders a day executes, in the order it executes them: the sells, then
// the buys, each in list order (quantities of 0 dropped, a missing one
// refused, each error of a quantity noted with its code and `day`); codes
// outside the stock-code list reported and dropped, then every order of a
// code ordered more than once (one report per code).
nb::list day_orders(const ModuleNames &names, nb::handle logger, nb::handle symbols_and_orders, std::int64_t day);

// The codes of the orders day_orders keeps of a list whose codes are all in
// the stock-code list (a run's, checked already), found without a report;
// none where the day would refuse the list (it raises that itself).
std::optional<nb::list> executed_codes(const ModuleNames &names, nb::handle symbols_and_orders, std::int64_t day);

// int(quantity), truncating; any failure is the day's value error.
nb::object whole_quantity(nb::handle quantity);

// A stock with no price for the day (a halt): the single-stock update finds no
// trading day after its last row (NO_PRICE_ON_DAY), or, from the second day of
// a halt, no row at all (the query's NO_DATA).
bool is_halt(nb::python_error &error);

// The portfolio's cash limit, which applies only when allow_loan is False
// itself: an order whose cash flow would take the cash below zero is reported
// (true), and its stock's day is then run again without it.
bool over_cash_limit(const ModuleNames &names, nb::handle logger, nb::handle allow_loan, nb::handle code,
                     std::int64_t day, std::int64_t cash, std::int64_t cash_flow);

}  // namespace tulvan::backtest::host
