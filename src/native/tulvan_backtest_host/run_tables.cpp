/*
 * Moves backtest tables between pandas and C++. The readers turn a result, position or price
 * DataFrame into rows, lots, closes and price days, refusing values that would not survive the
 * change. Going back, TableBuilder copies the items into one array per column type and has a
 * DataFrame built over those blocks, in the types made_type names. write_result and write_position
 * then cast the columns to the caller's types where TableTypes says they differ. Columns are found
 * by position in several of these steps, so the order of the column tables matters throughout.
 */
#include "tulvan_backtest_host/run_tables.hpp"

#include "tulvan_backtest_host/trading_days.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/arrays.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace tulvan::backtest::host {

namespace {

// A column in the caller's column type `wanted`, where the table library's cast
// alone would wrap a value, lose it or round it: a value outside a numeric
// type's range raises OverflowError, one the type holds otherwise (a whole
// number a float32 rounds, a category it does not list) ValueError, each
// naming the table, the column and the value. A real may round to a narrower
// real type, as every real in it does. A time stamp, midnight of a day at the
// exchange, is placed in an aware type as that moment in the type's own zone
// (a day whose midnight summer time skipped, as its first moment).
nb::object cast_column(nb::handle df, const char *table, const char *name, nb::handle wanted) {
    nb::object column = df[name];
    const char kind = nb::cast<std::string>(wanted.attr("kind")).front();
    if (kind == 'M' && is_zoned(wanted))
        return column.attr("dt")
            .attr("tz_localize")(EXCHANGE_ZONE, "nonexistent"_a = "shift_forward")
            .attr("dt")
            .attr("tz_convert")(wanted.attr("tz"))
            .attr("astype")(wanted);
    if (kind == 'i' || kind == 'u' || kind == 'f') {
        // A nullable pandas type such as Int32 keeps its numpy type in numpy_dtype, and a plain
        // numpy type is used as it is; finfo and iinfo know only numpy's.
        nb::object numeric = nb::getattr(wanted, "numpy_dtype", wanted);
        nb::object limits = numpy().attr(kind == 'f' ? "finfo" : "iinfo")(numeric);
        // This must come before the cast: 300 cast to int8 would wrap to 44 without an error. A
        // missing value compares false on both sides and so is not counted as outside.
        nb::object outside = column.attr("lt")(limits.attr("min")) | column.attr("gt")(limits.attr("max"));
        if (is_true(outside.attr("any")()))
            raise(PyExc_OverflowError,
                  format("{}: {} 열의 값 {} 이(가) 열 형식 {} 의 범위를 벗어남",
                         table,
                         name,
                         column[outside].attr("iloc")[nb::int_(0)],
                         wanted));
    }
    nb::object cast = column.attr("astype")(wanted);
    nb::object present = ~column.attr("isna")();
    // A value that was there before the cast and is missing after it, such as one not among a
    // category type's categories, is lost.
    nb::object lost = cast.attr("isna")() & present;
    const bool rounds_a_real = kind == 'f' && kind_of(column) == 'f';
    // The second test casts back to the first type and compares: 16777217 becomes 16777216 in a
    // float32 and is caught. Masking with `present` is needed because NaN is unequal to itself and
    // would look lost. A real going to a real type skips this test, since rounding is allowed
    // there.
    if (!is_true(lost.attr("any")()) && !rounds_a_real)
        lost = cast.attr("astype")(column.attr("dtype")).attr("ne")(column) & present;
    if (is_true(lost.attr("any")()))
        raise(PyExc_ValueError,
              format("{}: {} 열의 값 {} 을(를) 열 형식 {} 로 나타낼 수 없음",
                     table,
                     name,
                     column[lost].attr("iloc")[nb::int_(0)],
                     wanted));
    return cast;
}

// write_result selects the earlier rows by this list, which also puts their columns in the table's
// order.
nb::list column_names(const ColumnTable &table) {
    nb::list names;
    for (const Column &column : table) names.append(column.name);
    return names;
}

// The lengths of a block's array: its columns, then its rows.
nb::tuple block_shape(std::size_t columns, std::size_t rows) { return nb::make_tuple(columns, rows); }

// Each item of a new object array set to the text of its row.
template <typename Text>
void fill_texts(std::span<PyObject *> items, Text text_of) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject *text = text_of(i).release().ptr();
        // The array owns one reference per item. The new text is put in place before the old
        // object is released, so the slot never points at an object already given up.
        std::swap(items[i], text);
        Py_XDECREF(text);  // the None numpy started the item with
    }
}

// numpy's name of the item type T.
template <typename T>
constexpr const char *numpy_type() {
    if constexpr (std::is_same_v<T, double>)
        return "float64";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else
        return "int64";
}

// The arrays of the blocks of a table of `items` (see Blocks; its table not
// made yet), each item's stock code given by `code_of(i)`.
template <const auto &COLUMNS, typename CodeOf>
BuiltTable block_arrays(std::span<const typename Blocks<COLUMNS>::Item> items, CodeOf code_of) {
    using Layout = Blocks<COLUMNS>;
    using Last = std::remove_cvref_t<decltype(items.front().*Layout::last)>;
    const std::size_t n = items.size();
    nb::object np = numpy();
    auto stamps = new_array<std::int64_t>(np, block_shape(1, n), "int64");
    // A pandas string array has one dimension, so the texts have no axis of columns, unlike the
    // other three arrays.
    auto texts = new_array<PyObject *>(np, nb::make_tuple(n), "object");
    auto numbers = new_array<std::int64_t>(np, block_shape(Layout::numbers.size(), n), "int64");
    auto last = new_array<Last>(np, block_shape(1, n), numpy_type<Last>());
    // The numbers lie column after column: with n = 3, row 2 of column 1 is item 1 * 3 + 2 = 5.
    // The order of Layout::numbers must match the order of the Int64 columns in the table, as
    // TableBuilder::layout places them.
    for (std::size_t c = 0; c < Layout::numbers.size(); ++c)
        for (std::size_t i = 0; i < n; ++i) numbers.items[c * n + i] = items[i].*Layout::numbers[c];
    for (std::size_t i = 0; i < n; ++i) {
        stamps.items[i] = items[i].*Layout::date;
        last.items[i] = items[i].*Layout::last;
    }
    fill_texts(texts.items, code_of);
    return {
        nb::object(), std::move(stamps.array), std::move(texts.array), std::move(numbers.array), std::move(last.array)};
}

}  // namespace

// An empty table gives a default Account; otherwise the leading true marks one that was read. The
// figures are those of the last row, so the rows must already be in the order of the run.
Account read_account(nb::handle df_result) {
    if (row_count(df_result) == 0) return {};
    const auto last = [&](const char *column) {
        // The -1 indexes a numpy array, so it means the last row whatever the labels of the
        // DataFrame's index are.
        return whole_number(numpy_values(column_values(df_result, column))[nb::int_(-1)]);
    };
    return {true,
            last(result_column(&Row::cash)),
            last(result_column(&Row::total_value)),
            last(result_column(&Row::profit)),
            last(result_column(&Row::highwatermark))};
}

// Takes the greatest day, not the last row's, so the order of the rows does not matter here. An
// empty table has no last day.
std::optional<std::int64_t> read_last_day(nb::handle df_result) {
    const std::vector<std::int64_t> days = read_days(df_result);
    if (days.empty()) return std::nullopt;
    return dates::day_of(*std::max_element(days.begin(), days.end()));
}

namespace {

// The QTY of each lot: a whole number of shares, 0 or more; any other value
// (7.5, -3, a missing one) raises ValueError naming it.
std::vector<std::int64_t> read_lot_quantities(nb::handle df_position) {
    nb::object column = column_values(df_position, position_column(&Lot::qty));
    nb::object values = numpy_values(column);
    const char kind = kind_of(values);
    const auto refuse = [&](std::size_t row) {
        raise(PyExc_ValueError,
              format("df_position: QTY 열의 값 {} 이(가) 0 이상의 정수가 아님", values[int_object(row)]));
    };
    // a real is a number of shares only when whole: 7.5 would be counted as 7
    if (kind != 'i' && kind != 'u' && kind != 'b') {
        const std::vector<double> reals = real_values(column);
        // NaN and the infinities fail isfinite, and 7.5 differs from its truncated 7. The test has
        // to come before whole_values reads the same column.
        for (std::size_t row = 0; row < reals.size(); ++row)
            if (!std::isfinite(reals[row]) || reals[row] != std::trunc(reals[row])) refuse(row);
    }
    std::vector<std::int64_t> shares = whole_values(column);
    for (std::size_t row = 0; row < shares.size(); ++row)
        if (shares[row] < 0) refuse(row);
    return shares;
}

}  // namespace

// Each lot counts, whatever its live flag says, and a table without lots gives 0.
std::int64_t read_held_shares(nb::handle df_position) {
    std::int64_t held = 0;
    for (std::int64_t qty : read_lot_quantities(df_position)) held = backtest::add(held, qty);
    return held;
}

// The columns are read one by one and joined by row number, in the order of the table.
Lots read_lots(nb::handle df_position) {
    const auto dates = time_column(df_position, position_column(&Lot::date));
    const auto qty = read_lot_quantities(df_position);
    const auto price = whole_column(df_position, position_column(&Lot::trade_price));
    const auto value = whole_column(df_position, position_column(&Lot::hist_value));
    const auto fee = whole_column(df_position, position_column(&Lot::fee));
    nb::object live =
        numpy_values(column_values(df_position, position_column(&Lot::live))).attr("astype")("bool", "copy"_a = false);
    // A column taken out of a DataFrame can be a view with gaps between its items;
    // ascontiguousarray closes them, copying only where needed. numpy keeps a bool in one byte,
    // hence the uint8.
    const auto alive = read_array<std::uint8_t>(numpy().attr("ascontiguousarray")(live));
    Lots lots;
    lots.reserve(dates.size());
    // The last value is the row the lot came from. TableBuilder::position uses it to find the
    // lot's own code again, even after other lots have been added or dropped.
    for (std::size_t i = 0; i < dates.size(); ++i)
        lots.push_back({dates[i], qty[i], price[i], value[i], fee[i], alive[i] != 0, static_cast<std::int64_t>(i)});
    return lots;
}

// None stands for no codes at hand. That is harmless while no lot comes from the table; otherwise
// TableBuilder::position raises the KeyError. The array is a copy, so later changes to the table
// do not reach it.
nb::object read_lot_codes(nb::handle df_position) {
    if (row_count(df_position) == 0 || !contains(df_position.attr("columns"), nb::str(CODE_COLUMN))) return nb::none();
    return df_position[CODE_COLUMN].attr("to_numpy")("dtype"_a = "object", "copy"_a = true);
}

nb::object read_stock_code(nb::handle df_result) {
    nb::object symbols = df_result[CODE_COLUMN];
    // With dropna off, a missing code counts as a value of its own, so a column of one code and
    // one gap is refused too.
    if (nb::cast<std::size_t>(symbols.attr("nunique")("dropna"_a = false)) > 1)
        raise(PyExc_ValueError, "not unique symbol");
    return symbols[nb::int_(0)];
}

// The results are still time stamps, not day numbers: read_last_day has to put them through
// day_of.
std::vector<std::int64_t> read_days(nb::handle df_result) {
    return calendar_days(time_column(df_result, result_column(&Row::date)));
}

// The table must have a row, as iloc[-1] raises IndexError on an empty one. The same holds for
// last_cash_flow.
std::int64_t last_cash(nb::handle df_result) {
    return whole_number(df_result[result_column(&Row::cash)].attr("iloc")[nb::int_(-1)]);
}

std::int64_t last_cash_flow(nb::handle df_result) {
    return whole_number(df_result[result_column(&Row::cashflow)].attr("iloc")[nb::int_(-1)]);
}

std::vector<Row> read_rows(nb::handle df_result) {
    const auto dates = read_days(df_result);
    std::vector<Row> rows(dates.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*ResultBlocks::date = dates[i];
    const auto read_into = [&](auto member, const auto &values) {
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].*member = values[i];
    };
    // The column's type selects the member pointer to fetch, and std::get throws if the two
    // disagree in RESULT_COLUMNS. Columns of other types are passed over: the date is set above,
    // and the stock code has no place in a Row.
    for (const auto &column : RESULT_COLUMNS) {
        if (column.type == Col::Int64)
            read_into(std::get<std::int64_t Row::*>(column.member),
                      whole_values(column_values(df_result, column.name)));
        else if (column.type == Col::Float64)
            read_into(std::get<double Row::*>(column.member), real_values(column_values(df_result, column.name)));
    }
    return rows;
}

backtest::Closes read_closes(nb::handle df_price, nb::handle code, bool actual) {
    TradingDays trading = read_trading_days(df_price, code);
    std::vector<std::int64_t> closes = whole_column(df_price, actual ? "CLOSE_NOTADJ" : "CLOSE");
    // No row numbers means the closes already stand in the order of the stamps, and they are
    // handed on whole.
    if (trading.rows.empty()) return {std::move(trading.stamps), std::move(closes)};
    std::vector<std::int64_t> in_order;
    in_order.reserve(trading.rows.size());
    // Puts the closes in the order of the stamps: rows {2, 0, 1} over closes {10, 20, 30} give
    // {30, 10, 20}.
    for (std::size_t row : trading.rows) in_order.push_back(closes[row]);
    return {std::move(trading.stamps), std::move(in_order)};
}

std::vector<backtest::PriceDay> read_price_days(nb::handle df_price, nb::handle code,
                                                std::optional<std::int64_t> after_day, bool actual) {
    const TradingDays trading = read_trading_days(df_price, code);
    const auto closes = whole_column(df_price, actual ? "CLOSE_NOTADJ" : "CLOSE");
    const auto changes = real_column(df_price, "CHG_TYPE");
    std::vector<backtest::PriceDay> days;
    for (std::size_t i = 0; i < trading.stamps.size(); ++i) {
        const std::int64_t ns = trading.stamps[i];
        const std::size_t row = trading.row(i);
        // The comparison is by day and strict: with after_day 100, any stamp on day 100 is left
        // out and one on day 101 is kept. Without after_day, all trading days are taken.
        if (!after_day || dates::day_of(ns) > *after_day)
            days.push_back({ns, closes[row], backtest::limit_of(changes[row])});
    }
    return days;
}

// These are the types TableBuilder makes its columns in, and so also the measure by which
// table_types decides whether a cast is needed.
nb::object made_type(Col type) {
    switch (type) {
        case Col::String: return pandas().attr("StringDtype")();
        case Col::Float64: return numpy().attr("dtype")("float64");
        case Col::DateTime: return numpy().attr("dtype")("datetime64[ns]");
        case Col::Bool: return numpy().attr("dtype")("bool");
        default: return numpy().attr("dtype")("int64");
    }
}

// Goes by position, which avoids building a Series per column. If a name occurs twice, the type of
// its later column stays.
nb::dict column_types(nb::handle df) {
    nb::dict types;
    Py_ssize_t position = 0;
    for (nb::handle name : df.attr("columns")) types[name] = column_array(df, position++).attr("dtype");
    return types;
}

// Stricter than table_types: the text column must have its made type as well. Columns the table
// does not list are not looked at.
bool has_made_types(nb::handle df, const ColumnTable &table) {
    nb::dict types = column_types(df);
    for (const Column &column : table) {
        nb::str name(column.name);
        if (!contains(types, name) || !types[name].equal(made_type(column.type))) return false;
    }
    return true;
}

// `own` tells the writers that a newly built table already has the caller's types and cast_back
// can be skipped. A column missing from `types` makes it false.
TableTypes table_types(nb::dict types, const ColumnTable &table) {
    bool own = true;
    for (const Column &column : table) {
        nb::str name(column.name);
        // SYMBOL is written as text whatever the type given
        if (column.type != Col::String && (!contains(types, name) || !types[name].equal(made_type(column.type)))) {
            own = false;
            break;
        }
    }
    return {std::move(types), own};
}

TableTypes table_types_of(nb::handle df, const ColumnTable &table) { return table_types(column_types(df), table); }

// The columns of df must stand in the table's order, because `position` counts along with it.
// `types` needs an entry for each column that is not text, or the lookup raises KeyError. Columns
// already in the wanted type are left untouched.
nb::object cast_back(nb::object df, nb::handle types, const ColumnTable &table, const char *table_name) {
    Py_ssize_t position = 0;
    for (const Column &column : table) {
        // the column's own type: df[name] would build a Series first, costly on a new table
        nb::object now = column_array(df, position++).attr("dtype");
        nb::object wanted = column.type == Col::String ? made_type(column.type) : nb::object(types[column.name]);
        if (!now.equal(wanted)) set_column(df, column.name, cast_column(df, table_name, column.name, wanted));
    }
    return df;
}

// Names the types cast_back leaves a table in, without needing a table to look at.
nb::dict written_types(nb::handle types, const ColumnTable &table) {
    nb::dict written;
    for (const Column &column : table)
        written[column.name] = column.type == Col::String ? made_type(column.type) : nb::object(types[column.name]);
    return written;
}

TableBuilder::TableBuilder() : text_type_(made_type(Col::String)) {}

// For each block, finds which places in the table its columns take. last_type is the type of the
// single column in the fourth block, which differs between the result and position tables.
TableBuilder::Layout TableBuilder::layout(const ColumnTable &table, Col last_type) const {
    const auto placement = [&](Col type) {
        std::vector<Py_ssize_t> positions;
        // Positions come out ascending, so the first row of a block's array belongs to the first
        // column of that type in the table.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].type == type) positions.push_back(static_cast<Py_ssize_t>(i));
        return blocks_.placement(positions);
    };
    nb::list names;
    for (const Column &column : table) names.append(column.name);
    return {placement(Col::DateTime),
            placement(Col::String),
            placement(Col::Int64),
            placement(last_type),
            numpy().attr("array")(names, "dtype"_a = "object")};
}

BuiltTable TableBuilder::built(const Layout &layout, BuiltTable arrays, std::size_t rows) const {
    // Each array goes with the placement of its own columns, and together the four placements must
    // cover each column of the table exactly once. The arrays stay in the BuiltTable beside the
    // DataFrame made over them.
    nb::object blocks = nb::make_tuple(blocks_.datetime_block(arrays.stamps, layout.dates),
                                       blocks_.string_block(arrays.texts, text_type_, layout.texts),
                                       blocks_.numpy_block(arrays.numbers, layout.numbers),
                                       blocks_.numpy_block(arrays.last, layout.last));
    // each table its own column names: an index's name can be set in place
    arrays.table = blocks_.table(blocks, layout.names.attr("copy")(), rows);
    return arrays;
}

BuiltTable TableBuilder::result(std::span<const Row> rows, nb::handle symbol) const {
    BuiltTable arrays = block_arrays<RESULT_COLUMNS>(rows, [&](std::size_t) { return nb::borrow(symbol); });
    // The layout is worked out at the first table and kept, so a builder used for many tables pays
    // for it once.
    if (!result_) result_ = layout(RESULT_TABLE, ResultBlocks::last_type);
    return built(*result_, std::move(arrays), rows.size());
}

BuiltTable TableBuilder::position(const Lots &lots, nb::handle codes, nb::handle symbol) const {
    BuiltTable arrays = block_arrays<POSITION_COLUMNS>(lots, [&](std::size_t i) {
        // A negative origin marks a lot that was not read from the table, and it takes the run's
        // symbol. One with origin 2 takes codes[2], the code its row had.
        if (lots[i].origin < 0) return nb::borrow(symbol);
        // the table's own KeyError, as its column would have been asked for
        if (codes.is_none()) raise_key_error(nb::str(CODE_COLUMN));
        return nb::object(codes[int_object(lots[i].origin)]);
    });
    if (!position_) position_ = layout(POSITION_TABLE, PositionBlocks::last_type);
    return built(*position_, std::move(arrays), lots.size());
}

nb::object write_result(nb::handle before, std::span<const Row> rows, nb::handle symbol, const TableTypes &types) {
    nb::object df = TableBuilder().result(rows, symbol).table;
    // the new rows in the caller's types first, so that the rows joined keep them
    if (!types.own) df = cast_back(df, types.types, RESULT_TABLE, "df_result");
    // With no earlier rows there is nothing to join, and the new rows already have the caller's
    // types.
    if (before.is_none() || row_count(before) == 0) return df;
    // Selecting the columns drops extra ones and fixes their order, which cast_back relies on.
    // ignore_index numbers the joined rows anew from 0.
    df = pandas().attr("concat")(nb::make_tuple(before[column_names(RESULT_TABLE)], df), "ignore_index"_a = true);
    // Joining can settle on a common type, as int32 with int64 gives int64, so the types are
    // checked once more on the whole table.
    return cast_back(df, types.types, RESULT_TABLE, "df_result");
}

// Nothing is joined to an earlier table here: the lots handed in make up the whole new one, with
// the codes of the old rows carried over through `codes`.
nb::object write_position(const Lots &lots, nb::handle codes, nb::handle symbol, const TableTypes &types) {
    nb::object df = TableBuilder().position(lots, codes, symbol).table;
    return types.own ? df : cast_back(df, types.types, POSITION_TABLE, "df_position");
}

}  // namespace tulvan::backtest::host
