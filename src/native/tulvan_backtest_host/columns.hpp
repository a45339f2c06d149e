// A table's columns read as plain arrays (whole numbers, reals, time stamps),
// through the array helpers of tulvan_native/arrays.hpp. A column is read
// where it lies, without the Series the table library would build.
#pragma once

#include "tulvan_backtest_host/values.hpp"
#include "tulvan_native/arrays.hpp"

#include <vector>

namespace tulvan::backtest::host {

Py_ssize_t row_count(nb::handle df);

// The numpy kind character of an array's type ('i', 'f', 'M', 'O', ...).
char kind_of(nb::handle array);

// A column's values as the table holds them: a numpy array, or the table
// library's own array for its extension types. `df[name]` would first build a
// Series, which costs tens of microseconds on a table's first read of the
// column: far more than the values, and the backtests read columns of every
// price reply.
nb::object column_values(nb::handle df, const char *name);

// As a numpy array (an extension array converted as Series.to_numpy does).
nb::object numpy_values(nb::handle values);

// A column of whole numbers (see `whole`), whatever its type; an unsigned
// value past 64 signed bits is the core's fault of a number too large, never
// a wrapped one.
std::vector<std::int64_t> whole_values(nb::handle column);

// whole_values of a table's column, where a value past 64 signed bits raises
// OverflowError naming the table, the column and the value.
std::vector<std::int64_t> named_whole_values(nb::handle column, const char *table, const char *name);

// The exchange's time zone: an aware date counts by its day there, whatever
// zone it is stored in (data kept in UTC holds Seoul's midnights at 15:00 the
// day before).
inline constexpr const char *EXCHANGE_ZONE = "Asia/Seoul";

// An aware time stamp, or an index of them, as the exchange's wall clock (naive).
nb::object exchange_wall_clock(nb::handle aware);

// Whether a column type carries a time zone.
bool is_zoned(nb::handle dtype);

// A text as _date2dt reads it: without the blanks around it, and RFC 3339's
// lower-case UTC offset after a time ("...00z") as "Z", the one the table
// library reads. Either would make pd.to_datetime drop the offset and read the
// column on UTC's wall clock (a first date ending in "z", a "Z" before a
// blank). Any other value as it is.
nb::object as_date_text(nb::handle value);

// The value error of a column that holds something other than dates.
inline constexpr const char *UNREADABLE_DATES =
    "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님";

// Dates as the table library reads them (pd.to_datetime), as an index on the
// exchange's wall clock: an aware date, a text with an offset ("Z", "z",
// "+00:00", ...) included, by its date and time in EXCHANGE_ZONE. A column
// whose dates carry different offsets, or some none, is read date by date
// (pd.Timestamp), each aware one so and each naive one as it stands; a column
// the table library cannot read and that holds no aware date raises the
// library's own error. Numbers, which the library reads as nanoseconds since
// 1970, are the caller's to refuse first (refuse_numbers_as_dates). No warning
// filter is touched: the process's filters are every thread's.
nb::object exchange_dates(nb::handle column);

// Dates as time stamps (ns) of the exchange's wall clock: an aware date (a text
// with an offset included) is read by its date and time in EXCHANGE_ZONE, as
// _date2dt reads it (exchange_dates). Missing dates are NOT_A_TIME. Every
// backtest table's dates are read here, their numbers refused first (see
// time_column).
std::vector<std::int64_t> time_values(nb::handle column);

// Dates as calendar days, each at midnight: a time of day is dropped, so that
// the tables of a portfolio meet on the same days. A missing date has no day:
// the value error names the result table's column.
std::vector<std::int64_t> calendar_days(std::vector<std::int64_t> stamps);

// Reals; missing values (the table library's NA included) are NaN.
std::vector<double> real_values(nb::handle column);

std::vector<std::int64_t> whole_column(nb::handle df, const char *name);

// Numbers are no dates: a column of them (integers such as 20230102, or
// reals), or an object column holding one beside texts or dates, which the
// table library would read as nanoseconds since 1970 (or, after texts of
// "%Y%m%d", as the day its digits name), raises the value error of _date2dt's
// words, naming the column `name`, the value and the type it is held in (the
// column's; in an object column the value's own, "int", "float64", ...).
// NaN and None are missing dates, bool no number.
void refuse_numbers_as_dates(nb::handle values, const char *name);

// time_values of a table's column, a column of numbers refused.
std::vector<std::int64_t> time_column(nb::handle df, const char *name);

std::vector<double> real_column(nb::handle df, const char *name);

}  // namespace tulvan::backtest::host
