// A stock's prices as the runs ask for them and read their days: the one
// request of a price table, and its trading days in date order, which the
// runs' calendars and the updates' days are both read by.
#pragma once

#include "tulvan_backtest_host/module_names.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest::host {

// daily_stock(code, start, end), by the module's name; the query's "데이터 없음"
// gains a note naming the stock and the period asked.
nb::object request_prices(const ModuleNames &names, nb::handle code, nb::handle start, nb::handle end);

// The trading days of a price table in date order, whatever order its rows
// stand in (a price source, such as a cache in front of daily_stock, may answer
// them otherwise): each day's time stamp and the row it stands in. A day twice
// raises ValueError naming it: it would be simulated twice.
struct TradingDays {
    std::vector<std::int64_t> stamps;
    // The row of each day, where the rows stand out of date order (a carried
    // stock's closes are read each day, over the whole run so far: a table in
    // order, as the service answers, is read as it stands).
    std::vector<std::size_t> rows;

    std::size_t row(std::size_t i) const { return rows.empty() ? i : rows[i]; }
};
TradingDays read_trading_days(nb::handle df_price, nb::handle code);

// A run's calendar: the trading days of `code` from `start` to `end`, in date
// order. A period without one is refused (a price source may answer an empty table).
TradingDays run_calendar(const ModuleNames &names, nb::handle code, nb::handle start, nb::handle end);

}  // namespace tulvan::backtest::host
