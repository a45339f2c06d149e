/*
 * Joins an order table to a calendar and picks the days to simulate. Each order is dropped, listed
 * as off the calendar or stored by calendar position, and the days are then read off in order.
 */
#include "tulvan_backtest/schedule.hpp"

#include <algorithm>

namespace tulvan::backtest {

OrderDays order_days(std::span<const std::int64_t> calendar, std::span<const std::int64_t> dates,
                     std::span<const std::int64_t> orders) {
    OrderDays joined_days;
    if (calendar.empty()) return joined_days;
    // One slot per calendar day; for a repeated date the later order replaces the earlier.
    std::vector<std::int64_t> joined(calendar.size(), 0);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (dates[i] < calendar.front() || dates[i] > calendar.back()) {
            if (orders[i] != 0) joined_days.dropped.push_back({dates[i], orders[i]});
            continue;
        }
        const auto found = std::lower_bound(calendar.begin(), calendar.end(), dates[i]);
        if (found == calendar.end() || *found != dates[i])
            joined_days.off_calendar.push_back(dates[i]);
        else
            joined[found - calendar.begin()] = orders[i];
    }
    std::vector<std::int64_t> &off = joined_days.off_calendar;
    std::sort(off.begin(), off.end());
    off.erase(std::unique(off.begin(), off.end()), off.end());
    // Stable, so dropped orders of one date keep their table order.
    std::stable_sort(joined_days.dropped.begin(),
                     joined_days.dropped.end(),
                     [](const DatedOrder &a, const DatedOrder &b) { return a.date < b.date; });
    // Orders 0, 0, 7, 0, 0 keep days one, three and five; a single-day calendar gives one entry.
    for (std::size_t i = 0; i < calendar.size(); ++i)
        if (i == 0 || joined[i] != 0 || i + 1 == calendar.size()) joined_days.days.push_back({calendar[i], joined[i]});
    return joined_days;
}

}  // namespace tulvan::backtest
