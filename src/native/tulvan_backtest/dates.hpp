// Dates as the tables hold them: nanoseconds since 1970-01-01 (datetime64[ns]),
// and calendar days counted from the same origin.
#pragma once

#include <cstdint>
#include <string>

namespace tulvan::backtest {

inline constexpr std::int64_t NS_PER_DAY = 86'400'000'000'000;
// The table library's missing date (NaT).
inline constexpr std::int64_t NOT_A_TIME = INT64_MIN;

// The calendar day of a time stamp (its date, the time of day dropped).
std::int64_t day_of(std::int64_t ns);
// Midnight of a calendar day.
std::int64_t midnight(std::int64_t day);
// Monday 0 .. Sunday 6.
int weekday(std::int64_t day);
// "%Y-%m-%d" and "%Y%m%d".
std::string iso_date(std::int64_t day);
std::string compact_date(std::int64_t day);

}  // namespace tulvan::backtest
