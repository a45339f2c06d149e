// The date and time columns of the column tables (DATE, DATETIME), converted
// from the service's digits.
//
// The date parser reads eight digits YYYYMMDD as that day at midnight and six
// digits HHMMSS as that time of day. A column made only of such values is
// converted here by arithmetic, as the parser would; a column holding anything
// else (another length, a day that does not exist, a missing value) goes to the
// parser, which reads it, or fails, as it always has.

#include "_core_.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_native/arrays.hpp"
#include "tulvan_native/host.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tulvan::data_core {

namespace {

bool has_dtype(nb::handle column, const char *name) { return nb::str(column.attr("dtype")).equal(nb::str(name)); }

using Nanoseconds = std::vector<std::int64_t>;

// Midnight of YYYYMMDD in ns since 1970; nothing unless it is a day of 1678 to
// 2261, the whole years that nanosecond date-times hold.
std::optional<std::int64_t> midnight_of_yyyymmdd(std::int64_t yyyymmdd) {
    const std::optional<std::int64_t> day = dates::day_of_yyyymmdd(yyyymmdd);
    if (!day) return {};
    return dates::midnight_if_any(*day);
}

// A text of exactly eight ASCII digits, as a number.
std::optional<std::int64_t> eight_digits(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) return {};
    Py_ssize_t size = 0;
    const char *text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!text) {
        PyErr_Clear();  // a lone surrogate: not digits either
        return {};
    }
    if (size != 8) return {};
    std::int64_t number = 0;
    for (const char *digit = text; digit != text + size; ++digit) {
        if (*digit < '0' || *digit > '9') return {};
        number = number * 10 + (*digit - '0');
    }
    return number;
}

// The midnight of every YYYYMMDD of a column of texts or int64 numbers.
std::optional<Nanoseconds> midnights_of_yyyymmdd(const Call &call, nb::handle column) {
    Nanoseconds days;
    auto add = [&days](std::optional<std::int64_t> yyyymmdd) {
        const std::optional<std::int64_t> day = yyyymmdd ? midnight_of_yyyymmdd(*yyyymmdd) : std::nullopt;
        if (day) days.push_back(*day);
        return day.has_value();
    };
    if (type_test(call, "is_string_dtype", column)) {
        for (nb::handle value : column.attr("tolist")())
            if (!add(eight_digits(value))) return {};
    } else if (has_dtype(column, "int64")) {
        const auto values = exact_items<std::int64_t>(column.attr("to_numpy")());
        if (!values) return {};
        for (std::int64_t value : *values)
            if (!add(value)) return {};
    } else {
        return {};
    }
    return days;
}

// The midnight of the day of every value of a datetime64[ns] column (none
// missing, and no day of the range's first whose midnight precedes the range).
std::optional<Nanoseconds> day_starts(nb::handle column) {
    if (!has_dtype(column, "datetime64[ns]")) return {};
    auto days = exact_items<std::int64_t>(column.attr("to_numpy")().attr("view")("int64"));
    if (!days) return {};
    for (std::int64_t &day : *days) {
        if (day == dates::NOT_A_TIME) return {};
        const std::optional<std::int64_t> midnight = dates::midnight_if_any(dates::day_of(day));
        if (!midnight) return {};
        day = *midnight;
    }
    return days;
}

// The time of day of every HHMMSSxx of an int64 column, the last two digits
// dropped: 00:00:00 to 23:59:59 only.
std::optional<Nanoseconds> times_of_day(nb::handle column) {
    if (!has_dtype(column, "int64")) return {};
    auto times = exact_items<std::int64_t>(column.attr("to_numpy")());
    if (!times) return {};
    for (std::int64_t &time : *times) {
        const std::int64_t hhmmss = time / 100, hours = hhmmss / 10000, minutes = hhmmss / 100 % 100,
                           seconds = hhmmss % 100;
        if (time < 0 || hours > 23 || minutes > 59 || seconds > 59) return {};
        time = ((hours * 60 + minutes) * 60 + seconds) * dates::NS_PER_SECOND;
    }
    return times;
}

// A datetime64[ns] Series on the rows of `like`.
nb::object datetime_series(const Call &call, nb::handle like, const Nanoseconds &values) {
    nb::object array = array_of<std::int64_t>(imported_module("numpy"), values, "int64");
    return call.global("pd").attr("Series")(array.attr("view")("datetime64[ns]"),
                                            nb::arg("index") = like.attr("index"),
                                            nb::arg("name") = like.attr("name"),
                                            nb::arg("copy") = false);
}

// The service's time of day, HHMMSSxx: drop the last two digits, restore the
// leading zero of a one-digit hour.
nb::object time_part(nb::handle column) {
    return column.floor_div(nb::int_(100)).attr("astype")(nb::str("str")).attr("str").attr("zfill")(6);
}

}  // namespace

bool type_test(const Call &call, const char *test_name, nb::handle column) {
    return is_true(call.global(test_name)(column));
}

nb::object parse_dates(const Call &call, nb::handle column) {
    if (const auto days = midnights_of_yyyymmdd(call, column)) return datetime_series(call, column, *days);
    nb::object text =
        type_test(call, "is_string_dtype", column) ? nb::borrow(column) : column.attr("astype")(nb::str("str"));
    return call.global("pd").attr("to_datetime")(text);
}

void convert_datetime(const Call &call, nb::handle df) {
    nb::object pd = call.global("pd");
    if (!has_column(df, "DATE")) {
        nb::object datetime = df["DATETIME"];
        if (auto times = times_of_day(datetime)) {
            const std::int64_t first_day = *midnight_of_yyyymmdd(1900'01'01);
            for (std::int64_t &time : *times) time += first_day;
            set_column(df, "DATETIME", datetime_series(call, datetime, *times));
        } else {
            set_column(df, "DATETIME", pd.attr("to_datetime")(time_part(datetime), nb::arg("format") = "%H%M%S"));
        }
        return;
    }
    if (type_test(call, "is_string_dtype", df["DATE"])) set_column(df, "DATE", parse_dates(call, df["DATE"]));
    if (type_test(call, "is_string_dtype", df["DATETIME"]))
        set_column(df, "DATETIME", df["DATETIME"].attr("astype")(nb::str("int64")));

    nb::object date = df["DATE"], datetime = df["DATETIME"];
    const bool date_is_datetime = type_test(call, "is_datetime64_any_dtype", date);
    if (!date_is_datetime && !type_test(call, "is_integer_dtype", date)) raise_general("DATETIME 열을 처리할 수 없음.");
    auto days = date_is_datetime ? day_starts(date) : midnights_of_yyyymmdd(call, date);
    const auto times = times_of_day(datetime);
    if (days && times) {
        for (std::size_t i = 0; i < days->size(); ++i) (*days)[i] += (*times)[i];
        set_column(df, "DATETIME", datetime_series(call, datetime, *days));
        return;
    }
    nb::object day = date_is_datetime ? date : parse_dates(call, date);
    nb::object date_part = day.attr("dt").attr("strftime")("%Y%m%d");
    set_column(
        df, "DATETIME", pd.attr("to_datetime")(date_part + time_part(datetime), nb::arg("format") = "%Y%m%d%H%M%S"));
}

}  // namespace tulvan::data_core
