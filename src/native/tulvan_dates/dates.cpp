/*
 * Turns time stamps into day counts, day counts into year, month and day, and dates back into day
 * counts, all in integer arithmetic without shared state. The two civil conversions undo each
 * other over the same 400-year eras. The text forms go through civil_from_days and the YYYYMMDD
 * reader through days_from_civil. A day whose midnight overflows 64-bit nanoseconds comes back
 * empty from midnight_if_any, which midnight turns into DayOutOfRange.
 */
#include "tulvan_dates/dates.hpp"

#include <cstdio>

namespace tulvan::dates {

namespace {

// Days are counted in 400-year eras from 0000-03-01, so that the leap day
// ends a year (Howard Hinnant's algorithms).
constexpr std::int64_t DAYS_PER_ERA = 146097;
constexpr std::int64_t DAYS_BEFORE_1970 = 719468;  // from 0000-03-01 to 1970-01-01

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned last_day_of(std::int64_t year, unsigned month) {
    constexpr unsigned LAST[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : LAST[month - 1];
}

// "%Y-%m-%d" (with `separator`) or "%Y%m%d"; digits written by hand: a log line per day names its date.
std::string formatted(std::int64_t day, const char *separator) {
    const Civil date = civil_from_days(day);
    // The two-digit writer below holds for 0 to 99: year 12345 would hand it 123 and give a
    // character that is no digit. Such years, and negative ones, go through snprintf.
    if (date.year < 0 || date.year > 9999) {
        char text[48];
        std::snprintf(text,
                      sizeof text,
                      "%04lld%s%02u%s%02u",
                      static_cast<long long>(date.year),
                      separator,
                      date.month,
                      separator,
                      date.day);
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
    // Division truncates towards zero, so -1 ns gives day 0; the negative remainder moves it to
    // -1, 1969-12-31.
    if (ns % NS_PER_DAY < 0) --day;
    return day;
}

std::optional<std::int64_t> midnight_if_any(std::int64_t day) {
    std::int64_t ns;
    if (__builtin_mul_overflow(day, NS_PER_DAY, &ns)) return {};
    return ns;
}

DayOutOfRange::DayOutOfRange(std::int64_t day)
    : std::overflow_error("날짜 " + iso_date(day) + " 의 자정이 시각의 범위를 벗어남") {}

std::int64_t midnight(std::int64_t day) {
    if (const std::optional<std::int64_t> ns = midnight_if_any(day)) return *ns;
    throw DayOutOfRange(day);
}

Civil civil_from_days(std::int64_t day) {
    const std::int64_t days = day + DAYS_BEFORE_1970;
    // Rounds down for negative counts too, which keeps doe within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - (DAYS_PER_ERA - 1)) / DAYS_PER_ERA;
    const auto doe = static_cast<unsigned>(days - era * DAYS_PER_ERA);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so January is 10 and February 11, and both belong to the next
    // civil year. Day 0: doe 135080, yoe 369, doy 306, mp 10, giving 1970-01-01.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day_of_month = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day_of_month};
}

std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // The month is tested first because last_day_of indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || day > last_day_of(year, month)) return {};
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // 2000-02-29 has yoe 399 and doy 365, so doe is 146096, the last day of its era, and the
    // result 11016.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * DAYS_PER_ERA + static_cast<std::int64_t>(doe) - DAYS_BEFORE_1970;
}

std::optional<std::int64_t> day_of_yyyymmdd(std::int64_t yyyymmdd) {
    // Also keeps negative numbers from the unsigned casts; 20230230 passes here and
    // days_from_civil refuses it.
    if (yyyymmdd < 1678'01'01 || yyyymmdd > 2261'12'31) return {};
    return days_from_civil(
        yyyymmdd / 10000, static_cast<unsigned>(yyyymmdd / 100 % 100), static_cast<unsigned>(yyyymmdd % 100));
}

int weekday(std::int64_t day) {
    // 1970-01-01 was a Thursday (3).
    const std::int64_t shifted = (day + 3) % 7;
    // The remainder takes the sign of the dividend: day -4 gives -1, which becomes 6, a Sunday.
    return static_cast<int>(shifted < 0 ? shifted + 7 : shifted);
}

// Both ends are excluded: from a Friday to the next Monday there is none. A weekend is two days
// long, so the loop ends by its third step.
bool weekday_between(std::int64_t after, std::int64_t before) {
    for (std::int64_t day = after + 1; day < before; ++day)
        if (weekday(day) < 5) return true;
    return false;
}

std::string iso_date(std::int64_t day) { return formatted(day, "-"); }

std::string compact_date(std::int64_t day) { return formatted(day, ""); }

}  // namespace tulvan::dates
