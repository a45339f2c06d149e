#include "tulvan_backtest/schedule.hpp"

#include <algorithm>

namespace tulvan::backtest {

std::optional<std::vector<DatedOrder>> run_days(std::span<const std::int64_t> calendar,
                                                std::span<const std::int64_t> dates,
                                                std::span<const std::int64_t> orders) {
    std::vector<DatedOrder> days;
    if (calendar.empty()) return days;
    std::vector<std::int64_t> joined(calendar.size(), 0);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (dates[i] < calendar.front() || dates[i] > calendar.back()) continue;
        const auto found = std::lower_bound(calendar.begin(), calendar.end(), dates[i]);
        if (found == calendar.end() || *found != dates[i]) return std::nullopt;
        joined[found - calendar.begin()] = orders[i];
    }
    for (std::size_t i = 0; i < calendar.size(); ++i)
        if (i == 0 || joined[i] != 0 || i + 1 == calendar.size()) days.push_back({calendar[i], joined[i]});
    return days;
}

}  // namespace tulvan::backtest
