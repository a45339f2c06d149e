#include "tulvan_backtest_host/columns.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <optional>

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

}  // namespace

bool is_zoned(nb::handle dtype) { return !attribute_or_none(dtype, "tz").is_none(); }

nb::object as_date_text(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) return nb::borrow(value);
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

// The column with each text restated by as_date_text; the very column when
// none changed, as for every column of time stamps or numbers.
nb::object as_date_texts(nb::handle column) {
    nb::object dtype = attribute_or_none(column, "dtype");
    if (!dtype.is_none()) {
        const char kind = nb::cast<std::string>(dtype.attr("kind")).front();
        if (kind != 'O' && kind != 'U') return nb::borrow(column);
    }
    nb::list items;
    bool restated = false;
    for (nb::handle item : column) {
        nb::object text = as_date_text(item);
        restated = restated || !text.is(item);
        items.append(text);
    }
    if (!restated) return nb::borrow(column);
    return pandas().attr("Series")(items, "dtype"_a = "object");
}

// The start of the table library's warning that dates in different zones will
// not be read together in a later version (its text in pandas 2).
constexpr const char *MIXED_ZONES_WARNING = "In a future version of pandas, parsing datetimes with mixed time zones";

// pd.to_datetime, its warning on dates in different zones raised as the error it
// announces: they are read one by one here, and the warning would ask the caller
// for an argument no backtest takes.
nb::object to_datetime(nb::handle column) {
    nb::object warnings = imported_module("warnings");
    nb::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    const auto restore = [&] { guard.attr("__exit__")(nb::none(), nb::none(), nb::none()); };
    try {
        warnings.attr("filterwarnings")(
            "error", "message"_a = MIXED_ZONES_WARNING, "category"_a = nb::handle(PyExc_FutureWarning));
        nb::object dates = pandas().attr("to_datetime")(column);
        restore();
        return dates;
    } catch (...) {
        restore();
        throw;
    }
}

// Each date read by itself (pd.Timestamp), an aware one on the exchange's wall
// clock; nothing when one cannot be read or none is aware. Only texts, dates,
// time stamps and missing values are read so: pd.Timestamp would take a number
// for nanoseconds since 1970.
std::optional<nb::object> dates_one_by_one(nb::handle column) {
    nb::object pd = pandas();
    nb::object timestamp = pd.attr("Timestamp"), not_a_time = pd.attr("NaT");
    nb::object date_kinds = nb::make_tuple(nb::handle(reinterpret_cast<PyObject *>(&PyUnicode_Type)),
                                           imported_module("datetime").attr("date"),
                                           numpy().attr("datetime64"));
    nb::list stamps;
    bool any_aware = false;
    for (nb::handle item : column) {
        nb::object stamp;
        try {
            stamp = timestamp(item);
        } catch (nb::python_error &unread) {
            if (is_interrupt(unread)) throw;
            return std::nullopt;
        }
        if (stamp.is(not_a_time)) {
            stamps.append(stamp);
            continue;
        }
        if (PyObject_IsInstance(item.ptr(), date_kinds.ptr()) != 1) return std::nullopt;
        if (!stamp.attr("tz").is_none()) {
            stamp = exchange_wall_clock(stamp);
            any_aware = true;
        }
        stamps.append(stamp);
    }
    if (!any_aware) return std::nullopt;
    return pd.attr("DatetimeIndex")(stamps, "dtype"_a = "datetime64[ns]");
}

}  // namespace

nb::object exchange_dates(nb::handle given) {
    nb::object column = as_date_texts(given);
    nb::object pd = pandas();
    try {
        nb::object dates = pd.attr("DatetimeIndex")(to_datetime(column));
        return dates.attr("tz").is_none() ? dates : exchange_wall_clock(dates);
    } catch (nb::python_error &unread) {
        if (is_interrupt(unread)) throw;
        // the table library reads one zone, or none, at a time; dates given in several
        // (texts with different offsets, some with none) are read one by one
        if (auto dates = dates_one_by_one(column)) return std::move(*dates);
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

std::vector<std::int64_t> time_column(nb::handle df, const char *name) { return time_values(column_values(df, name)); }

std::vector<double> real_column(nb::handle df, const char *name) { return real_values(column_values(df, name)); }

}  // namespace tulvan::backtest::host
