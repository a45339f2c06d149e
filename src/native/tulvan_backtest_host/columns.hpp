// A table's columns read as plain arrays (whole numbers, reals, time stamps)
// and new arrays made for the columns of a table being written. A column is
// read where it lies, without the Series the table library would build.
#pragma once

#include "tulvan_backtest_host/values.hpp"

#include <nanobind/ndarray.h>

#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tulvan::backtest::host {

namespace nb = nanobind;
using namespace nb::literals;

// The items of a contiguous one-dimensional array of T's size, read through
// the buffer protocol (the cheapest road for an array read per day).
template <typename T>
std::vector<T> read_array(nb::handle array) {
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) throw nb::python_error();
    const bool fits = view.ndim == 1 && view.itemsize == static_cast<Py_ssize_t>(sizeof(T));
    std::vector<T> items(fits ? static_cast<std::size_t>(view.shape[0]) : 0);
    if (!items.empty()) std::memcpy(items.data(), view.buf, items.size() * sizeof(T));
    PyBuffer_Release(&view);
    if (!fits) raise(PyExc_TypeError, "expected a one-dimensional array of one type");
    return items;
}

// `use` called with the items, in place, of a contiguous array holding
// exactly T (int64, float64, bool, or objects as PyObject *), in memory order
// (a one-dimensional column, or a block of columns), and its answer; none for
// any other array.
template <typename T, typename Use>
auto with_exact_items(nb::handle values, Use use) -> std::optional<decltype(use(std::span<const T>{}))> {
    static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, PyObject *>);
    Py_buffer view;
    if (PyObject_GetBuffer(values.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();  // no buffer (dates, the table library's arrays): converted by the caller
        return std::nullopt;
    }
    std::string_view format = view.format ? view.format : "B";
    if (!format.empty() && (format[0] == '=' || format[0] == '@' || format[0] == '<')) format.remove_prefix(1);
    const bool same = view.itemsize == static_cast<Py_ssize_t>(sizeof(T)) &&
                      (std::is_same_v<T, double>       ? format == "d"
                       : std::is_same_v<T, bool>       ? format == "?"
                       : std::is_same_v<T, PyObject *> ? format == "O"
                                                       : (format == "l" || format == "q"));
    std::optional<decltype(use(std::span<const T>{}))> answer;
    try {
        if (same)
            answer.emplace(use(std::span<const T>(static_cast<const T *>(view.buf),
                                                  static_cast<std::size_t>(view.len / view.itemsize))));
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    return answer;
}

// The items of a one-dimensional array holding exactly T (int64 or float64),
// or none for any other array: the common case of a column, read without a
// conversion.
template <typename T>
std::optional<std::vector<T>> exact_items(nb::handle values) {
    return with_exact_items<T>(values,
                               [](std::span<const T> items) { return std::vector<T>(items.begin(), items.end()); });
}

template <typename T>
nb::object make_array(std::vector<T> values) {
    auto *owner = new std::vector<T>(std::move(values));
    nb::capsule keeper(owner, [](void *p) noexcept { delete static_cast<std::vector<T> *>(p); });
    const std::size_t shape[1] = {owner->size()};
    return nb::cast(nb::ndarray<nb::numpy, T, nb::ndim<1>>(owner->data(), 1, shape, keeper));
}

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

// Dates as time stamps (ns) of the exchange's wall clock: an aware date is
// read by its date and time in EXCHANGE_ZONE, as _date2dt reads it. Missing
// dates are NOT_A_TIME. Every backtest table's dates are read here.
std::vector<std::int64_t> time_values(nb::handle column);

// Dates as calendar days, each at midnight: a time of day is dropped, so that
// the tables of a portfolio meet on the same days. A missing date has no day:
// the value error names the result table's column.
std::vector<std::int64_t> calendar_days(std::vector<std::int64_t> stamps);

// Reals; missing values (the table library's NA included) are NaN.
std::vector<double> real_values(nb::handle column);

std::vector<std::int64_t> whole_column(nb::handle df, const char *name);

std::vector<std::int64_t> time_column(nb::handle df, const char *name);

std::vector<double> real_column(nb::handle df, const char *name);

nb::object time_array(std::vector<std::int64_t> ns);

}  // namespace tulvan::backtest::host
