#include "tulvan_backtest_host/handed_tables.hpp"

#include "tulvan_native/private_attributes.hpp"

#include <bit>
#include <optional>
#include <vector>

namespace tulvan::backtest::host {

namespace {

// The column arrays of a table write_result or write_position made, in the
// column types `types` (see written_types), while it still stands as made:
// the columns in order and in those types, row labels 0 to n-1, and `code`
// on every row. None once anything differs.
std::optional<std::vector<nb::object>> made_columns(nb::handle df, const ColumnTable &columns, nb::handle types,
                                                    std::size_t rows, nb::handle code) {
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
    const auto same_code =
        with_exact_items<PyObject *>(numpy().attr("asarray")(arrays[1]), [&](std::span<PyObject *const> symbols) {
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
            if (std::bit_cast<std::int64_t>(values[i]) != std::bit_cast<std::int64_t>(items[i].*member)) return false;
        return true;
    });
    return holds.value_or(false);
}

}  // namespace

bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types) {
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

bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types) {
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

}  // namespace tulvan::backtest::host
