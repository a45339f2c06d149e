// Tables a run hands out, read back: an order function is handed a run's own
// tables and may change them in place, so a run asks afterwards whether they
// still hold what it holds. A table the run built itself is asked by the
// identity of what it was built of and by its own arrays (no column is fetched
// from the table); any other table column by column, where it lies.
#pragma once

#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace tulvan::backtest::host {

// Values that cannot be read (the function wrote something no update could
// take) count as a change: the update then reports it in its own way.
template <typename Check>
bool holds_readable(Check check) {
    try {
        return check();
    } catch (nb::python_error &error) {
        if (is_interrupt(error)) throw;  // an interrupt is not a change
        return false;
    } catch (const backtest::ArithmeticFault &) {
        return false;
    }
}

// A result table's last day; none without rows, or when its dates cannot be
// read (the day reads them as it would).
std::optional<std::int64_t> readable_last_day(nb::handle result);

// A result table that holds just what the writer makes of `rows` (its whole
// table) in the column types `types` (see written_types): its columns in order
// and in those types, rows labelled 0 to n-1, `code` on every row, the values
// bit for bit.
bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types);

// A position table that holds just what the writer makes of `lots`.
bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types);

// A table a run handed out, and how the run tells that it still holds what
// the run holds: one the run built, by the identity of what pandas holds it in
// and by its own arrays (no column is fetched); one that holds just what the
// writer makes in a caller's column types (taken over, or written so), column
// by column; one the run wrote after a table it continues, never (the run reads
// such a table afresh).
class HandedTable {
public:
    HandedTable() = default;  // none
    explicit HandedTable(BuiltTable built);
    // `table` in the column types `types` (see written_types).
    HandedTable(nb::object table, nb::dict types);
    static HandedTable unread(nb::object table);

    nb::handle table() const;

    // Whether `df` is this table and still holds `rows` or `lots` of `code`.
    bool holds(nb::handle df, std::span<const Row> rows, nb::handle code) const;
    bool holds(nb::handle df, const Lots &lots, nb::handle code) const;

private:
    struct Built {
        BuiltTable built;
        table_blocks::Structure structure;
        std::array<nb::object, 4> blocks, values;  // each block, and what it held when built
        // Whether `df` is the table as it was built (the same manager, blocks, axes and arrays, no axis named).
        bool stands(nb::handle df) const;
    };
    struct ByColumns {
        nb::object table;
        nb::dict types;
    };
    struct Unread {
        nb::object table;
    };

    template <const auto &COLUMNS, typename Items>
    bool holds_of(nb::handle df, const Items &items, nb::handle code) const;

    std::variant<std::monostate, Built, ByColumns, Unread> held_;
};

}  // namespace tulvan::backtest::host
