// The host's dates as the backtests count them: calendar days since 1970-01-01.
#pragma once

#include "tulvan_backtest_host/module_names.hpp"
#include "tulvan_dates/dates.hpp"

#include <cstdint>

namespace tulvan::backtest::host {

// Days since 1970-01-01 of a calendar date (or a date-time: its date).
std::int64_t day_of_date(nb::handle date);

nb::object date_of_day(const ModuleNames &names, std::int64_t day);

// The calendar day of a date input as the table library reads it
// (pd.Timestamp(x), a text read as as_date_text reads it): an aware one by its date
// in the exchange's zone, as _date2dt reads it.
std::int64_t day_of_input(const ModuleNames &names, nb::handle date);

}  // namespace tulvan::backtest::host
