// Dates as the tables hold them: nanoseconds since 1970-01-01 (datetime64[ns]),
// and calendar days counted from the same origin, in the proleptic Gregorian
// calendar. Plain arithmetic with no Python in it, shared by the service-request
// module (dates of the service's replies) and the backtests (days of a run).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tulvan::dates {

inline constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
inline constexpr std::int64_t NS_PER_DAY = 86'400 * NS_PER_SECOND;
// The table library's missing date (NaT).
inline constexpr std::int64_t NOT_A_TIME = INT64_MIN;
// date(1970, 1, 1).toordinal(): the host counts its dates' days from year 1.
inline constexpr std::int64_t ORDINAL_OF_EPOCH = 719163;

// The calendar day of a time stamp (its date, the time of day dropped).
std::int64_t day_of(std::int64_t ns);
// Midnight of a calendar day, if a time stamp can hold it: the first day of
// the range (1677-09-21) and the days outside have none.
std::optional<std::int64_t> midnight_if_any(std::int64_t day);

// A day whose midnight no time stamp can hold: an OverflowError to the host.
struct DayOutOfRange : std::overflow_error {
    explicit DayOutOfRange(std::int64_t day);
};
// Midnight of a calendar day; DayOutOfRange for a day without one, never a
// wrapped time stamp dated at the other end of the range.
std::int64_t midnight(std::int64_t day);

struct Civil {
    std::int64_t year;
    unsigned month, day;
};
Civil civil_from_days(std::int64_t day);
// The day count of a date that exists (month 1 to 12, a day the month has); nothing otherwise.
std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day);
// The day of the number YYYYMMDD, if that day exists in 1678 to 2261, the whole
// years that nanosecond time stamps hold; nothing otherwise.
std::optional<std::int64_t> day_of_yyyymmdd(std::int64_t yyyymmdd);

// Monday 0 .. Sunday 6.
int weekday(std::int64_t day);
// Whether a weekday lies after the day `after` and before the day `before`:
// where a stock may have traded while the calendar stock did not.
bool weekday_between(std::int64_t after, std::int64_t before);
// "%Y-%m-%d" and "%Y%m%d".
std::string iso_date(std::int64_t day);
std::string compact_date(std::int64_t day);

}  // namespace tulvan::dates
