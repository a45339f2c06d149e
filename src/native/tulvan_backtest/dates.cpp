/*
 * Integer arithmetic turns time stamps into day counts and day counts into weekdays and date text.
 * No time zone or C library calendar takes part. Both text forms go through one formatter that
 * differs only in the separator, and it relies on the civil date split.
 */
#include "tulvan_backtest/dates.hpp"

#include <cstdio>

namespace tulvan::backtest {

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// The proleptic Gregorian date of a day count (Howard Hinnant's algorithm).
Civil civil_from_days(std::int64_t days) {
    // Moves the origin to 0000-03-01, so a leap day falls at the end of a counted year. Day 0
    // becomes 719468: era 4, yoe 369, doy 306, mp 10, giving 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted first to round down; doe then
    // stays within 0..146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year counted from March, so they belong to the next calendar
    // year.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

// "%Y-%m-%d" (with `separator`) or "%Y%m%d"; digits written by hand: a log line per day names its date.
std::string formatted(std::int64_t day, const char *separator) {
    const Civil date = civil_from_days(day);
    // The two-digit writer below can only hold years 0 to 9999.
    if (date.year < 0 || date.year > 9999) {
        char text[48];
        std::snprintf(text, sizeof text, "%04lld%s%02u%s%02u", static_cast<long long>(date.year), separator,
                      date.month, separator, date.day);
        return text;
    }
    const auto two = [](std::string &out, unsigned value) {
        out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
    };
    std::string text;
    text.reserve(10);
    two(text, static_cast<unsigned>(date.year / 100));
    two(text, static_cast<unsigned>(date.year % 100));
    text += separator;
    two(text, date.month);
    text += separator;
    two(text, date.day);
    return text;
}

}  // namespace

std::int64_t day_of(std::int64_t ns) {
    std::int64_t day = ns / NS_PER_DAY;
    // A stamp before 1970 must round down: -1 ns divides to 0 with a negative remainder, so it
    // belongs to day -1.
    if (ns % NS_PER_DAY < 0) --day;
    return day;
}

std::int64_t midnight(std::int64_t day) { return day * NS_PER_DAY; }

int weekday(std::int64_t day) {
    // 1970-01-01 was a Thursday (3).
    const std::int64_t shifted = (day + 3) % 7;
    // The remainder keeps the sign of its dividend: day -4 gives -1, which becomes 6, a Sunday.
    return static_cast<int>(shifted < 0 ? shifted + 7 : shifted);
}

std::string iso_date(std::int64_t day) { return formatted(day, "-"); }

std::string compact_date(std::int64_t day) { return formatted(day, ""); }

}  // namespace tulvan::backtest
