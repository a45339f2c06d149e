#include "tulvan_backtest_host/handed_tables.hpp"

#include <array>
#include <bit>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tulvan::backtest::host {

namespace {

// The column arrays of a table write_result or write_position made, in the
// column types `types` (see written_types), while it still stands as made:
// the columns in order and in those types, row labels 0 to n-1. None once
// anything differs.
template <typename Item, std::size_t N>
std::optional<std::vector<nb::object>> made_columns(nb::handle df, const std::array<ItemColumn<Item>, N> &columns,
                                                    nb::handle types, std::size_t rows) {
    nb::list names = nb::borrow<nb::list>(df.attr("columns").attr("tolist")());
    if (nb::len(names) != columns.size()) return std::nullopt;
    std::vector<nb::object> arrays;
    for (const auto &column : columns) {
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
        for (PyObject *item : symbols) {
            // held: a code's own comparison may run the host's code, which may replace the item
            nb::object symbol = nb::borrow(item);
            if (!symbol.is(code) && !(PyUnicode_CheckExact(symbol.ptr()) && symbol.equal(code))) return false;
        }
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
bool holds_block(nb::handle block, std::span<const Item> items, const std::array<std::int64_t Item::*, N> &members) {
    const auto holds = with_exact_items<std::int64_t>(block, [&](std::span<const std::int64_t> values) {
        const std::size_t n = items.size();
        if (values.size() != N * n) return false;
        for (std::size_t c = 0; c < N; ++c) {
            const std::int64_t *held = values.data() + c * n;
            for (std::size_t i = 0; i < n; ++i)
                if (held[i] != items[i].*members[c]) return false;
        }
        return true;
    });
    return holds.value_or(false);
}

// Whether a column array holds the member `column` describes of each item:
// `code` on every row for the stock code, the time stamps of a date.
template <typename Item>
bool holds_column(nb::handle array, const ItemColumn<Item> &column, std::span<const Item> items, nb::handle code) {
    if (column.type == Col::String) return all_of_code(numpy().attr("asarray")(array), code);
    if (column.type == Col::DateTime)
        return holds_values(array.attr("asi8"), items, std::get<std::int64_t Item::*>(column.member));
    return std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return false;
            else
                return holds_values(array, items, member);
        },
        column.member);
}

// holds_rows and holds_lots: the table of `COLUMNS` made of `items`.
template <const auto &COLUMNS>
bool holds_items(nb::handle df, std::span<const typename Blocks<COLUMNS>::Item> items, nb::handle code,
                 nb::handle types) {
    return holds_readable([&] {
        const auto arrays = made_columns(df, COLUMNS, types, items.size());
        if (!arrays) return false;
        for (std::size_t c = 0; c < COLUMNS.size(); ++c)
            if (!holds_column((*arrays)[c], COLUMNS[c], items, code)) return false;
        return true;
    });
}

// HandedTable::holds: the arrays of a table built of `COLUMNS` hold `items`.
template <const auto &COLUMNS>
bool built_holds(const BuiltTable &built, std::span<const typename Blocks<COLUMNS>::Item> items, nb::handle code) {
    using Layout = Blocks<COLUMNS>;
    return all_of_code(built.texts, code) && holds_values(built.stamps, items, Layout::date) &&
           holds_block(built.numbers, items, Layout::numbers) && holds_values(built.last, items, Layout::last);
}

}  // namespace

std::optional<std::int64_t> readable_last_day(nb::handle result) {
    std::optional<std::int64_t> last;
    holds_readable([&] {
        last = read_last_day(result);
        return true;
    });
    return last;
}

bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types) {
    return holds_items<RESULT_COLUMNS>(df, rows, code, types);
}

bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types) {
    return holds_items<POSITION_COLUMNS>(df, lots, code, types);
}

HandedTable::HandedTable(BuiltTable built) {
    Built handed{.built = std::move(built), .structure = {}, .blocks = {}, .values = {}};
    handed.structure = table_blocks::structure(handed.built.table);
    for (std::size_t i = 0; i < handed.blocks.size(); ++i) {
        handed.blocks[i] = handed.structure.blocks[nb::int_(i)];
        handed.values[i] = table_blocks::block_values(handed.blocks[i]);
    }
    held_ = std::move(handed);
}

HandedTable::HandedTable(nb::object table, nb::dict types) : held_(ByColumns{std::move(table), std::move(types)}) {}

HandedTable HandedTable::unread(nb::object table) {
    HandedTable handed;
    handed.held_ = Unread{std::move(table)};
    return handed;
}

nb::handle HandedTable::table() const {
    return std::visit(
        [](const auto &held) -> nb::handle {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, Built>)
                return held.built.table;
            else if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                return nb::handle();
            else
                return held.table;
        },
        held_);
}

bool HandedTable::Built::stands(nb::handle df) const {
    if (!df.is(built.table)) return false;
    const table_blocks::Structure now = table_blocks::structure(df);
    if (!now.manager.is(structure.manager) || !now.blocks.is(structure.blocks) || !now.columns.is(structure.columns) ||
        !now.index.is(structure.index) || table_blocks::axis_named(now.columns) || table_blocks::axis_named(now.index))
        return false;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (!table_blocks::block_values(blocks[i]).is(values[i])) return false;
    return true;
}

template <const auto &COLUMNS, typename Items>
bool HandedTable::holds_of(nb::handle df, const Items &items, nb::handle code) const {
    if (const Built *handed = std::get_if<Built>(&held_))
        return holds_readable([&] { return handed->stands(df) && built_holds<COLUMNS>(handed->built, items, code); });
    if (const ByColumns *handed = std::get_if<ByColumns>(&held_))
        return df.is(handed->table) && holds_items<COLUMNS>(df, items, code, handed->types);
    return false;
}

bool HandedTable::holds(nb::handle df, std::span<const Row> rows, nb::handle code) const {
    return holds_of<RESULT_COLUMNS>(df, rows, code);
}

bool HandedTable::holds(nb::handle df, const Lots &lots, nb::handle code) const {
    return holds_of<POSITION_COLUMNS>(df, lots, code);
}

}  // namespace tulvan::backtest::host
