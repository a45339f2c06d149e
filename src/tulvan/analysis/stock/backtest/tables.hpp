// The backtest tables and the core's numbers: reading result, position and
// price tables into the core's rows, lots and days, and writing rows and lots
// back as tables.
//
// This is the only code that knows the result and position column names.
// A table is read once and built once per call; every row of a call is
// computed by the core (tulvan_backtest) in between.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/portfolio.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/private_attributes.hpp"
#include "tulvan_native/table.hpp"

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tulvan::tables {

namespace nb = nanobind;
using namespace nb::literals;
using backtest::Account;
using backtest::Lot;
using backtest::Lots;
using backtest::Row;

// The result table: one row per simulated trading day.
inline const ColumnTable RESULT_TABLE{
    {"", "DATE", Col::DateTime, "날짜"},
    {"", "SYMBOL", Col::String, "종목코드"},
    {"", "PRICE", Col::Int64, "가격 (종가)"},
    {"", "ORDER", Col::Int64, "주문수량"},
    {"", "QTY", Col::Int64, "매매수량 (매수 +, 매도 -)"},
    {"", "TRADE_PRICE", Col::Int64, "체결가격"},
    {"", "FEE", Col::Int64, "수수료 (증권사 + 유관기관)"},
    {"", "TRADE_TAX", Col::Int64, "증권거래세"},
    {"", "SLIPPAGE", Col::Int64, "슬리피지 비용"},
    {"", "CASHFLOW", Col::Int64, "현금흐름"},
    {"", "CASH", Col::Int64, "현금"},
    {"", "POSITION", Col::Int64, "보유수량"},
    {"", "AVG_PRICE", Col::Float64, "평균단가"},
    {"", "HIST_VALUE", Col::Int64, "장부가치 (보유수량 x 평균단가)"},
    {"", "STOCK_VALUE", Col::Int64, "평가가치 (보유수량 x 가격)"},
    {"", "TOTAL_VALUE", Col::Int64, "총자산가치 (현금 + 평가가치)"},
    {"", "REAL_PROFIT", Col::Int64, "실현손익"},
    {"", "UNREAL_PROFIT", Col::Int64, "미실현손익"},
    {"", "PROFIT", Col::Int64, "누적손익"},
    {"", "HIGHWATERMARK", Col::Int64, "최고자산가치"},
    {"", "DRAWDOWN", Col::Int64, "최고자산가치 대비 하락액"},
};

// The position table: the open buy lots, oldest first. A new lot is laid onto
// these columns by position.
inline const ColumnTable POSITION_TABLE{
    {"", "DATE", Col::DateTime, "매수일"},
    {"", "SYMBOL", Col::String, "종목코드"},
    {"", "QTY", Col::Int64, "보유수량"},
    {"", "TRADE_PRICE", Col::Int64, "체결가격"},
    {"", "HIST_VALUE", Col::Int64, "장부가치 (보유수량 x 체결가격)"},
    {"", "FEE", Col::Int64, "보유수량에 해당하는 매수 수수료"},
    {"", "NOT_DELETE", Col::Bool, "유효한 매수 건 여부"},
};

// ---------------------------------------------------------------- host values

// A module the backtest modules import when they load, from sys.modules: the
// import statement's machinery costs microseconds, and tables are read per day.
inline nb::object loaded(const char *name) {
    if (PyObject *module = PyImport_GetModule(nb::str(name).ptr())) return nb::steal(module);
    if (PyErr_Occurred()) throw nb::python_error();
    return nb::module_::import_(name);
}

inline nb::object numpy() { return loaded("numpy"); }
inline nb::object pandas() { return loaded("pandas"); }

// The value of an int (an argument tested as exactly int); one past 64 bits
// is the core's fault of a number too large, as the tables would refuse it.
inline std::int64_t exact_int(nb::handle value) {
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) throw backtest::ArithmeticFault(backtest::Fault::TooLarge);
    if (result == -1 && PyErr_Occurred()) throw nb::python_error();
    return result;
}

// A whole number from a table cell or a returned value: an integer (numpy's
// included) exactly, a real truncated as int() does; the host's errors for
// NaN, infinity and integers past 64 bits.
inline std::int64_t whole(nb::handle value) {
    if (PyIndex_Check(value.ptr())) {
        nb::object index = nb::steal(PyNumber_Index(value.ptr()));
        if (!index.is_valid()) throw nb::python_error();
        return exact_int(index);
    }
    const double real = PyFloat_AsDouble(value.ptr());
    if (real == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return backtest::truncate(real);
}

inline nb::object int_object(std::int64_t value) {
    PyObject *number = PyLong_FromLongLong(value);
    if (!number) throw nb::python_error();
    return nb::steal(number);
}

// ---------------------------------------------------------------- columns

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

// `use` called with the items, in place, of a one-dimensional array holding
// exactly T (int64, float64, or objects as PyObject *), and its answer; none
// for any other array.
template <typename T, typename Use>
auto with_exact_items(nb::handle values, Use use) -> std::optional<decltype(use(std::span<const T>{}))> {
    static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> || std::is_same_v<T, PyObject *>);
    Py_buffer view;
    if (PyObject_GetBuffer(values.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();  // no buffer (dates, the table library's arrays): converted by the caller
        return std::nullopt;
    }
    std::string_view format = view.format ? view.format : "B";
    if (!format.empty() && (format[0] == '=' || format[0] == '@' || format[0] == '<')) format.remove_prefix(1);
    const bool same = view.ndim == 1 && view.itemsize == static_cast<Py_ssize_t>(sizeof(T)) &&
                      (std::is_same_v<T, double>       ? format == "d"
                       : std::is_same_v<T, PyObject *> ? format == "O"
                                                       : (format == "l" || format == "q"));
    std::optional<decltype(use(std::span<const T>{}))> answer;
    try {
        if (same) answer.emplace(use(std::span<const T>(static_cast<const T *>(view.buf),
                                                        static_cast<std::size_t>(view.shape[0]))));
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

inline Py_ssize_t row_count(nb::handle df) { return static_cast<Py_ssize_t>(nb::len(df)); }

// The numpy kind character of an array's type ('i', 'f', 'M', 'O', ...).
inline char kind_of(nb::handle array) {
    return nb::cast<std::string>(array.attr("dtype").attr("kind")).front();
}

// A column's values as the table holds them: a numpy array, or the table
// library's own array for its extension types. `df[name]` would first build a
// Series, which costs tens of microseconds on a table's first read of the
// column: far more than the values, and the backtests read columns of every
// price reply.
inline nb::object column_values(nb::handle df, const char *name) {
    nb::object position = df.attr("columns").attr("get_loc")(name);
    // a name that occurs twice: the table library's own selection
    if (!PyLong_CheckExact(position.ptr())) return df[name].attr("to_numpy")();
    return column_array(df, nb::cast<Py_ssize_t>(position));
}

// As a numpy array (an extension array converted as Series.to_numpy does).
inline nb::object numpy_values(nb::handle values) {
    if (PyObject_IsInstance(values.ptr(), numpy().attr("ndarray").ptr()) == 1) return nb::borrow(values);
    return values.attr("to_numpy")();
}

// A column of whole numbers (see `whole`), whatever its type; an unsigned
// value past 64 signed bits is the core's fault of a number too large, never
// a wrapped one.
inline std::vector<std::int64_t> whole_values(nb::handle column) {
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
    for (nb::handle item : values) result.push_back(whole(item));
    return result;
}

// Whether a column type carries a time zone.
inline bool is_zoned(nb::handle dtype) { return !nb::getattr(dtype, "tz", nb::none()).is_none(); }

// Dates as time stamps (ns) of their wall clock: an aware date is read by its
// own local date and time, as _date2dt reads it, never in UTC. Missing dates
// are NOT_A_TIME. Every backtest table's dates are read here.
inline std::vector<std::int64_t> time_values(nb::handle column) {
    nb::object dtype = column.attr("dtype");
    // the table library's array of naive nanosecond dates: their integers as stored (NaT is the least)
    if (nb::hasattr(column, "asi8") && dtype.equal(nb::str("datetime64[ns]")))
        if (auto items = exact_items<std::int64_t>(column.attr("asi8"))) return std::move(*items);
    nb::object values = numpy_values(column);
    if (is_zoned(dtype) || kind_of(values) != 'M') {
        nb::object dates = pandas().attr("DatetimeIndex")(pandas().attr("to_datetime")(column));
        if (!dates.attr("tz").is_none()) dates = dates.attr("tz_localize")(nb::none());
        values = dates.attr("to_numpy")();
    }
    values = values.attr("astype")("datetime64[ns]", "copy"_a = false).attr("view")("int64");
    return read_array<std::int64_t>(numpy().attr("ascontiguousarray")(values));
}

// A result table's dates as calendar days, each at midnight: a time of day is
// dropped, so that the tables of a portfolio meet on the same days. A missing
// date has no day: the value error names the column.
inline std::vector<std::int64_t> calendar_days(std::vector<std::int64_t> stamps) {
    for (std::int64_t &ns : stamps) {
        if (ns == dates::NOT_A_TIME) raise(PyExc_ValueError, "df_result: DATE 열에 날짜가 없는 행이 존재");
        ns = backtest::mul(dates::day_of(ns), dates::NS_PER_DAY);  // checked: the first day of the range
    }
    return stamps;
}

// Reals; missing values (the table library's NA included) are NaN.
inline std::vector<double> real_values(nb::handle column) {
    if (auto items = exact_items<double>(column)) return std::move(*items);
    if (auto items = exact_items<std::int64_t>(column)) return {items->begin(), items->end()};
    nb::object values = numpy_values(column);
    const char kind = kind_of(values);
    if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b')
        return read_array<double>(numpy().attr("ascontiguousarray")(values, "dtype"_a = "float64"));
    // objects or a nullable type: the table library's own conversion, slower
    values = pandas().attr("Series")(column).attr("to_numpy")("dtype"_a = "float64",
                                                              "na_value"_a = numpy().attr("nan"));
    return read_array<double>(numpy().attr("ascontiguousarray")(values));
}

inline std::vector<std::int64_t> whole_column(nb::handle df, const char *name) {
    return whole_values(column_values(df, name));
}
inline std::vector<std::int64_t> time_column(nb::handle df, const char *name) {
    return time_values(column_values(df, name));
}
inline std::vector<double> real_column(nb::handle df, const char *name) {
    return real_values(column_values(df, name));
}

inline nb::object time_array(std::vector<std::int64_t> ns) {
    return make_array(std::move(ns)).attr("view")("datetime64[ns]");
}

// ---------------------------------------------------------------- reading

// What the next day needs of a result table: its last row (by position).
inline Account read_account(nb::handle df_result) {
    if (row_count(df_result) == 0) return {};
    const auto last = [&](const char *column) {
        return whole(numpy_values(column_values(df_result, column))[nb::int_(-1)]);
    };
    return {true, last("CASH"), last("TOTAL_VALUE"), last("PROFIT"), last("HIGHWATERMARK")};
}

// The latest day in the DATE column, whatever the row order; none without rows.
inline std::optional<std::int64_t> read_last_day(nb::handle df_result) {
    std::optional<std::int64_t> last;
    for (std::int64_t ns : time_column(df_result, "DATE"))
        if (ns != dates::NOT_A_TIME) last = std::max(last.value_or(ns), ns);
    if (last) return dates::day_of(*last);
    return std::nullopt;
}

// The shares a position table holds: the sum of QTY over its lots.
inline std::int64_t read_held_shares(nb::handle df_position) {
    std::int64_t held = 0;
    for (std::int64_t qty : whole_column(df_position, "QTY")) held = backtest::add(held, qty);
    return held;
}

// The lots of a position table, in its row order.
inline Lots read_lots(nb::handle df_position) {
    const auto dates = time_column(df_position, "DATE");
    const auto qty = whole_column(df_position, "QTY");
    const auto price = whole_column(df_position, "TRADE_PRICE");
    const auto value = whole_column(df_position, "HIST_VALUE");
    const auto fee = whole_column(df_position, "FEE");
    nb::object live = numpy_values(column_values(df_position, "NOT_DELETE")).attr("astype")("bool", "copy"_a = false);
    const auto alive = read_array<std::uint8_t>(numpy().attr("ascontiguousarray")(live));
    Lots lots;
    lots.reserve(dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i)
        lots.push_back({dates[i], qty[i], price[i], value[i], fee[i], alive[i] != 0, static_cast<std::int64_t>(i)});
    return lots;
}

// The columns after DATE and SYMBOL, in table order, and the Row member each
// holds; AVG_PRICE, the one real, stands as nullptr.
inline constexpr std::int64_t Row::*ROW_NUMBERS[] = {
    &Row::price, &Row::order, &Row::qty, &Row::trade_price, &Row::fee, &Row::trade_tax, &Row::slippage,
    &Row::cashflow, &Row::cash, &Row::position, nullptr, &Row::hist_value, &Row::stock_value, &Row::total_value,
    &Row::real_profit, &Row::unreal_profit, &Row::profit, &Row::highwatermark, &Row::drawdown,
};

// The stock code of a result table: SYMBOL of the row labelled 0, the table
// holding no other code (the value error "not unique symbol" otherwise).
inline nb::object read_stock_code(nb::handle df_result) {
    nb::object symbols = df_result["SYMBOL"];
    if (nb::cast<std::size_t>(symbols.attr("nunique")("dropna"_a = false)) > 1)
        raise(PyExc_ValueError, "not unique symbol");
    return symbols[nb::int_(0)];
}

// The days of a result table (see calendar_days).
inline std::vector<std::int64_t> read_days(nb::handle df_result) {
    return calendar_days(time_column(df_result, "DATE"));
}

// The trading days of a price table, as its DATE column holds them.
inline std::vector<std::int64_t> read_calendar(nb::handle df_price) { return time_column(df_price, "DATE"); }

// CASH and CASHFLOW of the last row (by position); the host's IndexError without rows.
inline std::int64_t last_cash(nb::handle df_result) { return whole(df_result["CASH"].attr("iloc")[nb::int_(-1)]); }
inline std::int64_t last_cash_flow(nb::handle df_result) {
    return whole(df_result["CASHFLOW"].attr("iloc")[nb::int_(-1)]);
}

// Every row of a result table, in its order.
inline std::vector<Row> read_rows(nb::handle df_result) {
    const auto dates = read_days(df_result);
    std::vector<Row> rows(dates.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].date = dates[i];
    for (std::size_t c = 0; c < std::size(ROW_NUMBERS); ++c) {
        nb::object column = column_values(df_result, RESULT_TABLE[c + 2].name);
        if (!ROW_NUMBERS[c]) {
            const auto values = real_values(column);
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i].avg_price = values[i];
            continue;
        }
        const auto values = whole_values(column);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*ROW_NUMBERS[c] = values[i];
    }
    return rows;
}

// The closes of a price table: its DATE and CLOSE columns.
inline backtest::Closes read_closes(nb::handle df_price) {
    return {time_column(df_price, "DATE"), whole_column(df_price, "CLOSE")};
}

// The rows of a price table after `after_day` (all without one), in table
// order: the day, its close (adjusted, or actual with `actual`) made whole,
// and whether it closed at a price limit.
inline std::vector<backtest::PriceDay> read_price_days(nb::handle df_price, std::optional<std::int64_t> after_day,
                                                       bool actual) {
    const auto stamps = time_column(df_price, "DATE");
    const auto closes = whole_column(df_price, actual ? "CLOSE_NOTADJ" : "CLOSE");
    const auto changes = real_column(df_price, "CHG_TYPE");
    std::vector<backtest::PriceDay> days;
    for (std::size_t i = 0; i < stamps.size(); ++i)
        if (!after_day || dates::day_of(stamps[i]) > *after_day)
            days.push_back({stamps[i], closes[i], backtest::limit_of(changes[i])});
    return days;
}

// ---------------------------------------------------------------- writing

// The column type the writer makes for a column: those of const's empty tables.
inline nb::object made_type(Col type) {
    switch (type) {
        case Col::String: return pandas().attr("StringDtype")();
        case Col::Float64: return numpy().attr("dtype")("float64");
        case Col::DateTime: return numpy().attr("dtype")("datetime64[ns]");
        case Col::Bool: return numpy().attr("dtype")("bool");
        default: return numpy().attr("dtype")("int64");
    }
}

// The column types of a table, by column name, to cast a new table back to.
// (df.dtypes.to_dict(), read column by column: the Series of dtypes costs more.)
inline nb::dict column_types(nb::handle df) {
    nb::dict types;
    Py_ssize_t position = 0;
    for (nb::handle name : df.attr("columns"))
        types[name] = column_array(df, position++).attr("dtype");
    return types;
}

// A column in the caller's column type `wanted`, where the table library's cast
// alone would wrap a value or lose it: a whole number outside an integer
// type's range raises OverflowError, a value the type cannot hold (a category
// it does not list) ValueError, each naming the table and the column. A time
// stamp is placed in an aware type by its wall clock, as it was read.
inline nb::object cast_column(nb::handle df, const char *table, const char *name, nb::handle wanted) {
    nb::object column = df[name];
    const char kind = nb::cast<std::string>(wanted.attr("kind")).front();
    if (kind == 'M' && is_zoned(wanted))
        return column.attr("dt").attr("tz_localize")(wanted.attr("tz")).attr("astype")(wanted);
    if (kind == 'i' || kind == 'u') {
        nb::object limits = numpy().attr("iinfo")(nb::getattr(wanted, "numpy_dtype", wanted));
        nb::object outside = column.attr("lt")(limits.attr("min")) | column.attr("gt")(limits.attr("max"));
        if (is_true(outside.attr("any")()))
            raise(PyExc_OverflowError, format("{}: {} 열의 값 {} 이(가) 열 형식 {} 의 범위를 벗어남", table, name,
                                              column[outside].attr("iloc")[nb::int_(0)], wanted));
        return column.attr("astype")(wanted);
    }
    nb::object cast = column.attr("astype")(wanted);
    nb::object lost = cast.attr("isna")() & ~column.attr("isna")();
    if (is_true(lost.attr("any")()))
        raise(PyExc_ValueError, format("{}: {} 열의 값 {} 을(를) 열 형식 {} 로 나타낼 수 없음", table, name,
                                       column[lost].attr("iloc")[nb::int_(0)], wanted));
    return cast;
}

// The columns of a table the writer made, in the column types `types` (see
// column_types) where they differ; SYMBOL is always the nullable text type.
inline nb::object cast_back(nb::object df, nb::handle types, const ColumnTable &table, const char *table_name) {
    Py_ssize_t position = 0;
    for (const Column &column : table) {
        // the column's own type: df[name] would build a Series first, costly on a new table
        nb::object now = column_array(df, position++).attr("dtype");
        nb::object wanted = column.type == Col::String ? made_type(column.type) : nb::object(types[column.name]);
        if (!now.equal(wanted)) set_column(df, column.name, cast_column(df, table_name, column.name, wanted));
    }
    return df;
}

// The column types cast_back gives a table: `types`, but the nullable text
// type for the text columns.
inline nb::dict written_types(nb::handle types, const ColumnTable &table) {
    nb::dict written;
    for (const Column &column : table)
        written[column.name] = column.type == Col::String ? made_type(column.type) : nb::object(types[column.name]);
    return written;
}

// A text column of the nullable text type.
inline nb::object text_array(nb::handle values) { return pandas().attr("array")(values, "dtype"_a = "string"); }

// `n` times the same text, as a column of the nullable text type.
inline nb::object repeated_text(std::size_t n, nb::handle text) {
    // filled rather than made by numpy's full(), which converts the text to its own string type first
    nb::object values = numpy().attr("empty")(n, "dtype"_a = "object");
    values.attr("fill")(text);
    return text_array(values);
}

// A table of the columns in `data`, each array taken as it is: they are new
// arrays of this writer, so the table library need not copy them.
inline nb::object new_table(nb::handle data) { return pandas().attr("DataFrame")(data, "copy"_a = false); }

inline nb::list column_names(const ColumnTable &table) {
    nb::list names;
    for (const Column &column : table) names.append(column.name);
    return names;
}

// The result table `before` (None or a table) followed by `rows` of `symbol`,
// in the column types `types` (those of the table the caller gave).
inline nb::object write_result(nb::handle before, std::span<const Row> rows, nb::handle symbol, nb::handle types) {
    const std::size_t n = rows.size();
    std::vector<std::int64_t> dates(n);
    std::vector<double> averages(n);
    for (std::size_t i = 0; i < n; ++i) {
        dates[i] = rows[i].date;
        averages[i] = rows[i].avg_price;
    }
    nb::dict data;
    data["DATE"] = time_array(std::move(dates));
    data["SYMBOL"] = repeated_text(n, symbol);
    for (std::size_t c = 0; c < std::size(ROW_NUMBERS); ++c) {
        const char *column = RESULT_TABLE[c + 2].name;
        if (!ROW_NUMBERS[c]) {
            data[column] = make_array(std::move(averages));
            continue;
        }
        std::vector<std::int64_t> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = rows[i].*ROW_NUMBERS[c];
        data[column] = make_array(std::move(values));
    }
    // the new rows in the caller's types first, so that the rows joined keep them
    nb::object df = cast_back(new_table(data), types, RESULT_TABLE, "df_result");
    if (before.is_none() || row_count(before) == 0) return df;
    df = pandas().attr("concat")(nb::make_tuple(before[column_names(RESULT_TABLE)], df), "ignore_index"_a = true);
    return cast_back(df, types, RESULT_TABLE, "df_result");
}

// The lots as a position table; a lot read from `before` keeps its stock code.
inline nb::object write_position(const Lots &lots, nb::handle before, nb::handle symbol, nb::handle types) {
    const std::size_t n = lots.size();
    std::vector<std::int64_t> dates(n), qty(n), price(n), value(n), fee(n);
    std::vector<std::uint8_t> live(n);
    nb::list codes;
    nb::object old_codes;  // read when a lot of `before` needs it
    for (std::size_t i = 0; i < n; ++i) {
        const Lot &lot = lots[i];
        dates[i] = lot.date;
        qty[i] = lot.qty;
        price[i] = lot.trade_price;
        value[i] = lot.hist_value;
        fee[i] = lot.fee;
        live[i] = lot.live;
        if (lot.origin >= 0 && !old_codes.is_valid())
            old_codes = before["SYMBOL"].attr("to_numpy")("dtype"_a = "object");
        codes.append(lot.origin >= 0 ? nb::object(old_codes[int_object(lot.origin)]) : nb::borrow(symbol));
    }
    nb::dict data;
    data["DATE"] = time_array(std::move(dates));
    data["SYMBOL"] = text_array(numpy().attr("array")(codes, "dtype"_a = "object"));
    data["QTY"] = make_array(std::move(qty));
    data["TRADE_PRICE"] = make_array(std::move(price));
    data["HIST_VALUE"] = make_array(std::move(value));
    data["FEE"] = make_array(std::move(fee));
    data["NOT_DELETE"] = make_array(std::move(live)).attr("astype")("bool");
    return cast_back(new_table(data), types, POSITION_TABLE, "df_position");
}

// ---------------------------------------------------------------- tables handed out

// A run that hands its own tables to an order function asks afterwards
// whether they still stand as the writer made them: the function may have
// changed them in place. Asked once per run day, so each column is fetched
// once and compared where it lies; a column in any other type than the
// writer's counts as a change.

// The column arrays of a table write_result or write_position made, in the
// column types `types` (see written_types), while it still stands as made:
// the columns in order and in those types, row labels 0 to n-1, and `code`
// on every row. None once anything differs.
inline std::optional<std::vector<nb::object>> made_columns(nb::handle df, const ColumnTable &columns,
                                                           nb::handle types, std::size_t rows, nb::handle code) {
    nb::list names = nb::borrow<nb::list>(df.attr("columns").attr("tolist")());
    if (nb::len(names) != columns.size()) return std::nullopt;
    std::vector<nb::object> arrays;
    for (const Column &column : columns) {
        const auto position = static_cast<Py_ssize_t>(arrays.size());
        if (!names[position].equal(nb::str(column.name))) return std::nullopt;
        nb::object array = column_array(df, position);
        if (!array.attr("dtype").equal(types[column.name])) return std::nullopt;
        arrays.push_back(std::move(array));
    }
    nb::object index = df.attr("index");
    if (!nb::isinstance(index, pandas().attr("RangeIndex")) || !index.attr("start").equal(nb::int_(0)) ||
        !index.attr("step").equal(nb::int_(1)) || nb::len(index) != rows)
        return std::nullopt;
    // the text array's own object array, read in place
    const auto same_code = with_exact_items<PyObject *>(numpy().attr("asarray")(arrays[1]),
                                                        [&](std::span<PyObject *const> symbols) {
        for (nb::handle symbol : symbols)
            if (!symbol.is(code) && !(PyUnicode_CheckExact(symbol.ptr()) && symbol.equal(code))) return false;
        return true;
    });
    if (!same_code.value_or(false)) return std::nullopt;
    return arrays;
}

// Whether a column array of exactly T holds `member` of each item, bit for
// bit (a NaN average holds as the same NaN).
template <typename T, typename Item>
bool holds_values(nb::handle array, std::span<const Item> items, T Item::*member) {
    const auto holds = with_exact_items<T>(array, [&](std::span<const T> values) {
        if (values.size() != items.size()) return false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (std::bit_cast<std::int64_t>(values[i]) != std::bit_cast<std::int64_t>(items[i].*member))
                return false;
        return true;
    });
    return holds.value_or(false);
}

// Values that cannot be read (the function wrote something no update could
// take) count as a change: the update then reports it in its own way.
template <typename Check>
bool holds_readable(Check check) {
    try {
        return check();
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_Exception)) throw;  // an interrupt is not a change
        return false;
    } catch (const backtest::ArithmeticFault &) {
        return false;
    }
}

// A result table made from `rows` (its whole table) that still holds them.
inline bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types) {
    return holds_readable([&] {
        const auto arrays = made_columns(df, RESULT_TABLE, types, rows.size(), code);
        if (!arrays || !holds_values<std::int64_t>((*arrays)[0].attr("asi8"), rows, &Row::date)) return false;
        for (std::size_t c = 0; c < std::size(ROW_NUMBERS); ++c) {
            nb::handle array = (*arrays)[c + 2];
            if (ROW_NUMBERS[c] ? !holds_values(array, rows, ROW_NUMBERS[c])
                               : !holds_values(array, rows, &Row::avg_price))
                return false;
        }
        return true;
    });
}

// A position table made from `lots` that still holds them.
inline bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types) {
    // the columns after DATE and SYMBOL, in table order, up to NOT_DELETE
    static constexpr std::int64_t Lot::*LOT_NUMBERS[] = {&Lot::qty, &Lot::trade_price, &Lot::hist_value, &Lot::fee};
    return holds_readable([&] {
        const auto arrays = made_columns(df, POSITION_TABLE, types, lots.size(), code);
        const std::span<const Lot> items(lots);
        if (!arrays || !holds_values<std::int64_t>((*arrays)[0].attr("asi8"), items, &Lot::date)) return false;
        for (std::size_t c = 0; c < std::size(LOT_NUMBERS); ++c)
            if (!holds_values((*arrays)[c + 2], items, LOT_NUMBERS[c])) return false;
        const auto live = read_array<std::uint8_t>((*arrays)[6]);
        for (std::size_t i = 0; i < lots.size(); ++i)
            if ((live[i] != 0) != lots[i].live) return false;
        return true;
    });
}

// ---------------------------------------------------------------- corporate actions

// A stock split by `ratio`: a full copy with QTY multiplied and TRADE_PRICE
// divided, both made whole as the table library's int cast does (truncating),
// but checked: a product past 64 bits raises instead of wrapping. Row labels
// and the other columns stay.
inline nb::object split_position(nb::handle df_position, std::int64_t ratio) {
    nb::object df = df_position.attr("copy")();
    nb::object qty = column_values(df_position, "QTY");
    const char qty_kind = kind_of(numpy_values(qty));
    std::vector<std::int64_t> split_qty;
    if (qty_kind == 'i' || qty_kind == 'u' || qty_kind == 'b') {
        for (std::int64_t shares : whole_values(qty)) split_qty.push_back(backtest::mul(shares, ratio));
    } else {
        for (double shares : real_values(qty)) split_qty.push_back(backtest::truncate(shares * static_cast<double>(ratio)));
    }
    std::vector<std::int64_t> split_price;
    for (double price : real_values(column_values(df_position, "TRADE_PRICE")))
        split_price.push_back(backtest::truncate(price / static_cast<double>(ratio)));
    set_column(df, "QTY", make_array(std::move(split_qty)));
    set_column(df, "TRADE_PRICE", make_array(std::move(split_price)));
    return df;
}

}  // namespace tulvan::tables
