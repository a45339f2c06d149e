#include "tulvan_backtest_host/handed_tables.hpp"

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
    return arrays;
}

// Whether every item of an object array (exactly) is `code`, or a text equal to it.
bool all_of_code(nb::handle objects, nb::handle code) {
    const auto same = with_exact_items<PyObject *>(objects, [&](std::span<PyObject *const> symbols) {
        for (nb::handle symbol : symbols)
            if (!symbol.is(code) && !(PyUnicode_CheckExact(symbol.ptr()) && symbol.equal(code))) return false;
        return true;
    });
    return same.value_or(false);
}

// Bit for bit: a NaN average holds as the same NaN.
template <typename T>
bool same_bits(T a, T b) {
    if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<std::int64_t>(a) == std::bit_cast<std::int64_t>(b);
    else
        return a == b;
}

// Whether a one-column array of exactly T holds `member` of each item.
template <typename T, typename Item>
bool holds_values(nb::handle array, std::span<const Item> items, T Item::*member) {
    const auto holds = with_exact_items<T>(array, [&](std::span<const T> values) {
        if (values.size() != items.size()) return false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!same_bits(values[i], items[i].*member)) return false;
        return true;
    });
    return holds.value_or(false);
}

// Whether a block of whole-number columns (columns x rows) holds `members` of each item, column after column.
template <typename Item, std::size_t N>
bool holds_block(nb::handle block, std::span<const Item> items, std::int64_t Item::*const (&members)[N]) {
    const auto holds = with_exact_items<std::int64_t>(block, [&](std::span<const std::int64_t> values) {
        const std::size_t n = items.size();
        std::size_t column = 0;
        for (std::int64_t Item::*member : members) {
            if (!member) continue;
            if (values.size() < (column + 1) * n) return false;
            const std::int64_t *held = values.data() + column++ * n;
            for (std::size_t i = 0; i < n; ++i)
                if (held[i] != items[i].*member) return false;
        }
        return values.size() == column * n;
    });
    return holds.value_or(false);
}

}  // namespace

bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types) {
    return holds_readable([&] {
        const auto arrays = made_columns(df, RESULT_TABLE, types, rows.size(), code);
        if (!arrays || !all_of_code(numpy().attr("asarray")((*arrays)[1]), code) ||
            !holds_values<std::int64_t>((*arrays)[0].attr("asi8"), rows, &Row::date))
            return false;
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
    return holds_readable([&] {
        const auto arrays = made_columns(df, POSITION_TABLE, types, lots.size(), code);
        const std::span<const Lot> items(lots);
        if (!arrays || !all_of_code(numpy().attr("asarray")((*arrays)[1]), code) ||
            !holds_values<std::int64_t>((*arrays)[0].attr("asi8"), items, &Lot::date))
            return false;
        for (std::size_t c = 0; c < std::size(LOT_NUMBERS); ++c)
            if (!holds_values((*arrays)[c + 2], items, LOT_NUMBERS[c])) return false;
        return holds_values((*arrays)[6], items, &Lot::live);
    });
}

HandedTable::HandedTable(BuiltTable built)
    : built_(std::move(built)), built_structure_(table_blocks::structure(built_.table)) {
    for (std::size_t i = 0; i < block_values_.size(); ++i)
        block_values_[i] = table_blocks::block_values(built_structure_.blocks[nb::int_(i)]);
}

bool HandedTable::stands_as_built(nb::handle df) const {
    if (!built_.table.is_valid() || !df.is(built_.table)) return false;
    const table_blocks::Structure now = table_blocks::structure(df);
    if (!now.manager.is(built_structure_.manager) || !now.blocks.is(built_structure_.blocks) ||
        !now.columns.is(built_structure_.columns) || !now.index.is(built_structure_.index) ||
        !now.columns.attr("name").is_none() || !now.index.attr("name").is_none())
        return false;
    for (std::size_t i = 0; i < block_values_.size(); ++i)
        if (!table_blocks::block_values(built_structure_.blocks[nb::int_(i)]).is(block_values_[i])) return false;
    return true;
}

bool HandedTable::holds(nb::handle df, std::span<const Row> rows, nb::handle code) const {
    return holds_readable([&] {
        return stands_as_built(df) && all_of_code(built_.texts, code) &&
               holds_values<std::int64_t>(built_.stamps, rows, &Row::date) &&
               holds_block(built_.numbers, rows, ROW_NUMBERS) && holds_values(built_.last, rows, &Row::avg_price);
    });
}

bool HandedTable::holds(nb::handle df, const Lots &lots, nb::handle code) const {
    const std::span<const Lot> items(lots);
    return holds_readable([&] {
        return stands_as_built(df) && all_of_code(built_.texts, code) &&
               holds_values<std::int64_t>(built_.stamps, items, &Lot::date) &&
               holds_block(built_.numbers, items, LOT_NUMBERS) && holds_values(built_.last, items, &Lot::live);
    });
}

}  // namespace tulvan::backtest::host
