// Which days a whole-period run of an order table simulates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest {

struct DatedOrder {
    std::int64_t date;  // ns
    std::int64_t order;
};

// The orders of a table joined to a calendar of trading days (ascending): the
// first day, every day with a non-zero order and the last day, each once, in
// date order; a day without an order gets 0. Orders dated before the first or
// after the last day are dropped, those of a quantity listed in date order (the
// run tells which of them its period asked for); those inside the period on a
// day off the calendar (dates are compared whole, time of day included) are
// listed instead, each once, ascending, and the run may not go on.
struct OrderDays {
    std::vector<DatedOrder> days;
    std::vector<std::int64_t> off_calendar;
    std::vector<DatedOrder> dropped;
};
OrderDays order_days(std::span<const std::int64_t> calendar, std::span<const std::int64_t> dates,
                     std::span<const std::int64_t> orders);

}  // namespace tulvan::backtest
