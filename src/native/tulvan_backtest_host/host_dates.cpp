/*
 * Converts between the host's date objects and the backtests' day counts by shifting the proleptic
 * ordinal, so that 1970-01-01 is day 0.
 */
#include "tulvan_backtest_host/host_dates.hpp"

#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_native/messages.hpp"

namespace tulvan::backtest::host {

std::int64_t day_of_date(nb::handle date) {
    return nb::cast<std::int64_t>(date.attr("toordinal")()) - dates::ORDINAL_OF_EPOCH;
}

nb::object date_of_day(const ModuleNames &names, std::int64_t day) {
    return names(RunName::dt).attr("date").attr("fromordinal")(int_object(day + dates::ORDINAL_OF_EPOCH));
}

std::int64_t day_of_input(const ModuleNames &names, nb::handle date) {
    nb::object stamp = names(RunName::pd).attr("Timestamp")(as_date_text(date));
    // Tested before the value is read: NaT's value is the smallest 64-bit integer, which would
    // otherwise pass on as a day.
    if (stamp.is(names(RunName::pd).attr("NaT"))) raise(PyExc_ValueError, messages::NAT_DATE);
    if (!stamp.attr("tz").is_none()) stamp = exchange_wall_clock(stamp);
    return dates::day_of(nb::cast<std::int64_t>(stamp.attr("value")));
}

}  // namespace tulvan::backtest::host
