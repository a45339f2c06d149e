#include "tulvan_backtest_host/columns.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tulvan::backtest::host {

Py_ssize_t row_count(nb::handle df) { return static_cast<Py_ssize_t>(nb::len(df)); }

char kind_of(nb::handle array) { return nb::cast<std::string>(array.attr("dtype").attr("kind")).front(); }

nb::object column_values(nb::handle df, const char *name) {
    nb::object position = df.attr("columns").attr("get_loc")(name);
    // a name that occurs twice: the table library's own selection
    if (!PyLong_CheckExact(position.ptr())) return df[name].attr("to_numpy")();
    return column_array(df, nb::cast<Py_ssize_t>(position));
}

nb::object numpy_values(nb::handle values) {
    if (PyObject_IsInstance(values.ptr(), numpy().attr("ndarray").ptr()) == 1) return nb::borrow(values);
    return values.attr("to_numpy")();
}

std::vector<std::int64_t> whole_values(nb::handle column) {
    if (auto items = exact_items<std::int64_t>(column)) return std::move(*items);
    nb::object np = numpy();
    nb::object values = numpy_values(column);
    const char kind = kind_of(values);
    if (kind == 'u') {
        std::vector<std::int64_t> result;
        nb::object items = np.attr("ascontiguousarray")(values, "dtype"_a = "uint64");
        for (std::uint64_t item : read_array<std::uint64_t>(items)) {
            if (item > INT64_MAX) throw backtest::ArithmeticFault(backtest::Fault::TooLarge);
            result.push_back(static_cast<std::int64_t>(item));
        }
        return result;
    }
    if (kind == 'i' || kind == 'b')
        return read_array<std::int64_t>(np.attr("ascontiguousarray")(values, "dtype"_a = "int64"));
    std::vector<std::int64_t> result;
    if (kind == 'f') {
        for (double real : read_array<double>(np.attr("ascontiguousarray")(values, "dtype"_a = "float64")))
            result.push_back(backtest::truncate(real));
        return result;
    }
    for (nb::handle item : values) result.push_back(whole_number(item));
    return result;
}

std::vector<std::int64_t> named_whole_values(nb::handle column, const char *table, const char *name) {
    try {
        return whole_values(column);
    } catch (const backtest::ArithmeticFault &fault) {
        if (fault.fault != backtest::Fault::TooLarge) throw;
        // found again, to be named: the failure is rare and the column short
        for (nb::handle item : numpy_values(column)) {
            try {
                whole_number(item);
            } catch (const backtest::ArithmeticFault &) {
                raise(PyExc_OverflowError,
                      format("{}: {} 열의 값 {} 이(가) 64비트 정수의 범위를 벗어남", table, name, item));
            }
        }
        throw;
    }
}

nb::object exchange_wall_clock(nb::handle aware) {
    return aware.attr("tz_convert")(EXCHANGE_ZONE).attr("tz_localize")(nb::none());
}

namespace {

// getattr(object, name, None), an interrupt raised while a property runs let
// through (nb::getattr's default would take it for a missing attribute).
nb::object attribute_or_none(nb::handle object, const char *name) {
    PyObject *value = PyObject_GetAttrString(object.ptr(), name);
    if (value) return nb::steal(value);
    nb::python_error error;
    if (is_interrupt(error)) throw error;
    return nb::none();
}

bool is_instance(nb::handle value, nb::handle kinds) {
    const int is = PyObject_IsInstance(value.ptr(), kinds.ptr());
    if (is < 0) throw nb::python_error();
    return is == 1;
}

}  // namespace

bool is_zoned(nb::handle dtype) { return !attribute_or_none(dtype, "tz").is_none(); }

nb::object as_date_text(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) return nb::borrow(value);
    // the common text, with nothing to restate, as it is: no strip() per date of a column
    const Py_ssize_t given = PyUnicode_GET_LENGTH(value.ptr());
    if (given == 0) return nb::borrow(value);
    const Py_UCS4 first = PyUnicode_READ_CHAR(value.ptr(), 0), last = PyUnicode_READ_CHAR(value.ptr(), given - 1);
    if (!Py_UNICODE_ISSPACE(first) && !Py_UNICODE_ISSPACE(last) && last != 'z') return nb::borrow(value);
    nb::object text = nb::borrow(value).attr("strip")();
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    if (length >= 2 && PyUnicode_READ_CHAR(text.ptr(), length - 1) == 'z') {
        const Py_UCS4 before = PyUnicode_READ_CHAR(text.ptr(), length - 2);
        if (before >= '0' && before <= '9') {
            nb::object head = nb::steal(PyUnicode_Substring(text.ptr(), 0, length - 1));
            if (!head.is_valid()) throw nb::python_error();
            text = head + nb::str("Z");
        }
    }
    return text.equal(value) ? nb::borrow(value) : text;
}

namespace {

// What the form of a date text says of its zone.
enum class TextZone { Naive, Offset, Unknown };

// A text of the plain forms: a date (eight digits, or year, month and day
// between '-', '/' or '.', in either order), perhaps a time of day after 'T'
// or a blank, and perhaps then an offset ("Z", "+09:00", "-1000", "+09"),
// which `offset` is set to. Any other text (a month's name, a zone's name,
// ...) only the table library's parser can tell.
TextZone text_zone(nb::handle text, std::string_view &offset) {
    if (!PyUnicode_IS_ASCII(text.ptr())) return TextZone::Unknown;
    const std::string_view t(reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(text.ptr())),
                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())));
    std::size_t i = 0;
    const auto digits = [&](std::size_t fewest, std::size_t most) {
        const std::size_t start = i;
        while (i < t.size() && i - start < most && t[i] >= '0' && t[i] <= '9') ++i;
        return i - start >= fewest;
    };
    const auto next_is = [&](std::string_view options) {
        return i < t.size() && options.find(t[i]) != std::string_view::npos;
    };
    // the date: "20230102", or year, month and day in either order ("2023-01-02", "02/01/2023")
    if (!digits(1, 8)) return TextZone::Unknown;
    const std::size_t lead = i;
    if (lead != 8) {
        if (lead == 3 || lead > 4 || !next_is("-/.")) return TextZone::Unknown;
        const char separator = t[i++];
        if (!digits(1, 2) || !next_is({&separator, 1})) return TextZone::Unknown;
        ++i;
        if (lead == 4 ? !digits(1, 2) : !digits(4, 4)) return TextZone::Unknown;
    }
    if (i == t.size()) return TextZone::Naive;
    if (!next_is("T ")) return TextZone::Unknown;
    ++i;
    if (!digits(1, 2)) return TextZone::Unknown;
    for (int part = 0; part < 2 && next_is(":"); ++part) {
        ++i;
        if (!digits(2, 2)) return TextZone::Unknown;
    }
    if (next_is(".")) {
        ++i;
        if (!digits(1, t.size())) return TextZone::Unknown;
    }
    if (i == t.size()) return TextZone::Naive;
    if (next_is(" ")) ++i;
    const std::size_t at = i;
    if (next_is("Z")) {
        ++i;
    } else if (next_is("+-")) {
        ++i;
        if (!digits(2, 2)) return TextZone::Unknown;
        if (next_is(":")) ++i;
        if (i < t.size() && !digits(2, 2)) return TextZone::Unknown;
    }
    if (i == at || i != t.size()) return TextZone::Unknown;
    offset = t.substr(at);
    return TextZone::Offset;
}

// The zones a column's dates are in, as one look at each value tells.
enum class Zones {
    None,     // no value can carry a zone: texts of the plain forms without an offset, naive dates, numbers
    One,      // texts of the plain forms, all with one and the same offset (beside numbers and missing values)
    Unknown,  // several offsets, or offsets beside naive dates, or values only a parser can tell: read one by one
};

// A column with each text restated by as_date_text (the very column when none
// changed, as for every column of time stamps or numbers), and its zones.
struct DateTexts {
    nb::object column;
    Zones zones;
};

DateTexts as_date_texts(nb::handle column) {
    nb::object dtype = attribute_or_none(column, "dtype");
    if (!dtype.is_none()) {
        // a column of time stamps has one zone, or none
        const char kind = nb::cast<std::string>(dtype.attr("kind")).front();
        if (kind != 'O' && kind != 'U') return {nb::borrow(column), Zones::None};
    }
    nb::object datetime = imported_module("datetime");
    nb::object date_time = datetime.attr("datetime");
    nb::object day_kinds = nb::make_tuple(datetime.attr("date"), numpy().attr("datetime64"));
    nb::object not_a_time = pandas().attr("NaT");
    nb::list items;
    bool restated = false, naive = false, several = false, unknown = false;
    std::optional<std::string> offset;
    for (nb::handle item : column) {
        nb::object text = as_date_text(item);
        restated = restated || !text.is(item);
        items.append(text);
        if (unknown || item.is_none() || item.is(not_a_time)) continue;
        if (PyUnicode_Check(text.ptr())) {
            std::string_view its_offset;
            switch (text_zone(text, its_offset)) {
                case TextZone::Naive: naive = true; break;
                case TextZone::Offset:
                    several = several || (offset && *offset != its_offset);
                    if (!offset) offset = its_offset;
                    break;
                case TextZone::Unknown: unknown = true; break;
            }
        } else if (is_instance(item, date_time)) {  // a date too: asked first
            if (attribute_or_none(item, "tzinfo").is_none())
                naive = true;
            else
                unknown = true;
        } else if (is_instance(item, day_kinds)) {
            naive = true;
        }
    }
    const Zones zones = unknown || several || (offset && naive) ? Zones::Unknown : offset ? Zones::One : Zones::None;
    if (!restated) return {nb::borrow(column), zones};
    return {pandas().attr("Series")(items, "dtype"_a = "object"), zones};
}

// A column's dates read one by one (pd.Timestamp), each aware one on the
// exchange's wall clock. Numbers are refused before (refuse_numbers_as_dates):
// pd.Timestamp would take one for nanoseconds since 1970.
struct DatesOneByOne {
    bool any_aware = false;  // every value read, and some date aware
    // the table library might find several zones: aware dates beside naive ones, or of different offsets, or
    // given as time stamps (whose zones it tells apart by the zone, not the offset; where it finds one, it
    // reads them as they are read here)
    bool several_zones = false;
    nb::list stamps;                      // an aware date at UTC's wall clock
    std::vector<std::size_t> aware_rows;  // where they stand

    nb::object dates() const;
};

nb::object DatesOneByOne::dates() const {
    nb::object np = numpy(), pd = pandas();
    nb::object index = pd.attr("DatetimeIndex")(stamps, "dtype"_a = "datetime64[ns]");
    if (aware_rows.empty()) return index;
    // the aware dates brought to the exchange's wall clock together: one by one it costs far more than the
    // reading itself
    const auto stamps_of = [&](nb::handle dates) {
        return read_array<std::int64_t>(np.attr("ascontiguousarray")(dates.attr("asi8")));
    };
    const auto index_of = [&](std::span<const std::int64_t> stamps) {
        return pd.attr("DatetimeIndex")(array_of(np, stamps, "int64").attr("view")("datetime64[ns]"));
    };
    std::vector<std::int64_t> all = stamps_of(index), aware;
    for (std::size_t row : aware_rows) aware.push_back(all[row]);
    const std::vector<std::int64_t> at_exchange =
        stamps_of(exchange_wall_clock(index_of(aware).attr("tz_localize")("UTC")));
    for (std::size_t i = 0; i < aware_rows.size(); ++i) all[aware_rows[i]] = at_exchange[i];
    return index_of(all);
}

// The interpreter's lock let go and taken again.
void give_other_threads_their_turn() { nb::gil_scoped_release lock_let_go; }

DatesOneByOne dates_one_by_one(nb::handle column) {
    nb::object pd = pandas();
    nb::object timestamp = pd.attr("Timestamp"), not_a_time = pd.attr("NaT");
    DatesOneByOne dates;
    nb::object first_offset;
    bool any_naive = false, several = false;
    std::size_t count = 0;
    for (nb::handle item : column) {
        // reading a date runs no Python code, which would give other threads their turn and raise Ctrl-C: both
        // here, every few milliseconds (25,000 dates take half a second)
        if (++count % 256 == 0) {
            give_other_threads_their_turn();
            if (PyErr_CheckSignals() != 0) throw nb::python_error();
        }
        nb::object stamp;
        try {
            stamp = timestamp(item);
        } catch (nb::python_error &unread) {
            if (is_interrupt(unread)) throw;
            return {};
        }
        if (stamp.is(not_a_time)) {
            dates.stamps.append(stamp);
            continue;
        }
        const bool text = PyUnicode_Check(item.ptr());
        nb::object offset = stamp.attr("utcoffset")();
        if (offset.is_none()) {
            any_naive = true;
        } else {
            several = several || !text || (first_offset.is_valid() && !offset.equal(first_offset));
            if (!first_offset.is_valid()) first_offset = offset;
            stamp = stamp.attr("tz_convert")(nb::none());
            dates.aware_rows.push_back(nb::len(dates.stamps));
        }
        dates.stamps.append(stamp);
    }
    dates.any_aware = first_offset.is_valid();
    dates.several_zones = several || (first_offset.is_valid() && any_naive);
    return dates;
}

}  // namespace

// The table library reads one zone, or none, at a time. Dates in several zones
// it reads as objects, with a warning that it will not in a later version: a
// column that may hold them (texts with offsets that differ, or beside naive
// dates, time stamps in zones, texts of forms only a parser can tell) is read
// one by one first, and handed to the table library only when that finds one
// zone or none, so that it never warns. A filter to silence the warning would
// be the process's, under every thread. Where the table library cannot read a
// column that holds aware dates (texts of different forms), they are read one
// by one as well.
nb::object exchange_dates(nb::handle given) {
    const DateTexts texts = as_date_texts(given);
    std::optional<DatesOneByOne> one_by_one;
    if (texts.zones == Zones::Unknown) {
        one_by_one = dates_one_by_one(texts.column);
        if (one_by_one->several_zones) return one_by_one->dates();
    }
    nb::object pd = pandas();
    try {
        nb::object dates = pd.attr("DatetimeIndex")(pd.attr("to_datetime")(texts.column));
        return dates.attr("tz").is_none() ? dates : exchange_wall_clock(dates);
    } catch (nb::python_error &unread) {
        if (is_interrupt(unread) || texts.zones == Zones::None) throw;
        if (!one_by_one) one_by_one = dates_one_by_one(texts.column);
        if (one_by_one->any_aware) return one_by_one->dates();
        throw;
    }
}

std::vector<std::int64_t> time_values(nb::handle column) {
    nb::object dtype = column.attr("dtype");
    // the table library's array of naive nanosecond dates: their integers as stored (NaT is the least)
    if (dtype.equal(nb::str("datetime64[ns]"))) {
        nb::object stored = attribute_or_none(column, "asi8");
        if (!stored.is_none())
            if (auto items = exact_items<std::int64_t>(stored)) return std::move(*items);
    }
    nb::object values = numpy_values(column);
    if (is_zoned(dtype) || kind_of(values) != 'M') values = exchange_dates(column).attr("to_numpy")();
    values = values.attr("astype")("datetime64[ns]", "copy"_a = false).attr("view")("int64");
    return read_array<std::int64_t>(numpy().attr("ascontiguousarray")(values));
}

std::vector<std::int64_t> calendar_days(std::vector<std::int64_t> stamps) {
    for (std::int64_t &ns : stamps) {
        if (ns == dates::NOT_A_TIME) raise(PyExc_ValueError, "df_result: DATE 열에 날짜가 없는 행이 존재");
        ns = dates::midnight(dates::day_of(ns));
    }
    return stamps;
}

std::vector<double> real_values(nb::handle column) {
    if (auto items = exact_items<double>(column)) return std::move(*items);
    if (auto items = exact_items<std::int64_t>(column)) return {items->begin(), items->end()};
    nb::object values = numpy_values(column);
    const char kind = kind_of(values);
    if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b')
        return read_array<double>(numpy().attr("ascontiguousarray")(values, "dtype"_a = "float64"));
    // objects or a nullable type: the table library's own conversion, slower
    values =
        pandas().attr("Series")(column).attr("to_numpy")("dtype"_a = "float64", "na_value"_a = numpy().attr("nan"));
    return read_array<double>(numpy().attr("ascontiguousarray")(values));
}

std::vector<std::int64_t> whole_column(nb::handle df, const char *name) {
    return whole_values(column_values(df, name));
}

namespace {

// The first value of an object column that the table library reads as nanoseconds since 1970, as it tells
// one: an integer (bool aside, and numpy's timedelta64, one of its integers) or a real other than NaN (a
// missing date), numpy's own included. An invalid object where there is none.
nb::object first_number(nb::handle values) {
    nb::object np = numpy();
    nb::object integer = np.attr("integer"), real = np.attr("floating"), duration = np.attr("timedelta64");
    const auto is_number = [&](nb::handle item) {
        PyObject *object = item.ptr();
        // texts first: the common column holds nothing else
        if (PyUnicode_Check(object) || PyBool_Check(object) || item.is_none()) return false;
        if (PyLong_Check(object)) return true;
        if (PyFloat_Check(object)) return !std::isnan(PyFloat_AS_DOUBLE(object));
        if (is_instance(item, integer)) return !is_instance(item, duration);
        if (!is_instance(item, real)) return false;
        const double value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return !std::isnan(value);
    };
    const auto first_of = [&](std::span<PyObject *const> items) {
        for (PyObject *item : items) {
            // held while asked: asking what a value is may run its own code (a __class__ of its own)
            nb::object value = nb::borrow(item);
            if (is_number(value)) return value;
        }
        return nb::object();
    };
    // the items in place; the table library's own arrays (categories) and a strided column as a copy
    nb::object array = numpy_values(values);
    if (auto found = with_exact_items<PyObject *>(array, first_of)) return std::move(*found);
    array = np.attr("ascontiguousarray")(array, "dtype"_a = "object");
    return with_exact_items<PyObject *>(array, first_of).value_or(nb::object());
}

}  // namespace

void refuse_numbers_as_dates(nb::handle values, const char *name) {
    const auto refuse = [&](nb::handle value, nb::handle type) {
        raise(PyExc_ValueError,
              format("날짜를 해석할 수 없음: {} 열의 값 {} ({}); 문자열(\"YYYYMMDD\", \"YYYY-MM-DD\") 또는 "
                     "datetime64[ns] 이어야 함",
                     name,
                     value,
                     type));
    };
    const char kind = kind_of(values);
    if ((kind == 'i' || kind == 'u' || kind == 'f') && nb::len(values) > 0) refuse(values[0], values.attr("dtype"));
    // in an object column (records, or a file read with dtype=object), beside texts too: a number is named by
    // its own type. The table library's own texts hold nothing else.
    if (kind != 'O' || is_instance(values.attr("dtype"), pandas().attr("StringDtype"))) return;
    if (nb::object number = first_number(values); number.is_valid()) refuse(number, number.type().attr("__name__"));
}

std::vector<std::int64_t> time_column(nb::handle df, const char *name) {
    nb::object values = column_values(df, name);
    refuse_numbers_as_dates(values, name);
    return time_values(values);
}

std::vector<double> real_column(nb::handle df, const char *name) { return real_values(column_values(df, name)); }

}  // namespace tulvan::backtest::host
