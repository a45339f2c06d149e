// Tables a run hands out, read back: an order function is handed a run's own
// tables and may change them in place, so a run asks afterwards whether they
// still hold what it holds. A table the run built itself is asked by the
// identity of what it was built of and by its own arrays (no column is fetched
// from the table); any other table column by column, where it lies.
#pragma once

#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <array>
#include <span>

namespace tulvan::backtest::host {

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

// A result table that holds just what the writer makes of `rows` (its whole
// table) in the column types `types` (see written_types): its columns in order
// and in those types, rows labelled 0 to n-1, `code` on every row, the values
// bit for bit.
bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types);

// A position table that holds just what the writer makes of `lots`.
bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types);

// A table the run built (build_result, build_position) and handed out.
class HandedTable {
public:
    HandedTable() = default;  // none
    explicit HandedTable(BuiltTable built);

    nb::handle table() const { return built_.table; }

    // Whether `df` is this table as it was built (the same manager, blocks,
    // axes and arrays, no axis named) and its arrays hold `rows` or `lots` of `code`.
    bool holds(nb::handle df, std::span<const Row> rows, nb::handle code) const;
    bool holds(nb::handle df, const Lots &lots, nb::handle code) const;

private:
    bool stands_as_built(nb::handle df) const;

    BuiltTable built_;
    table_blocks::Structure built_structure_;
    std::array<nb::object, 4> built_blocks_, block_values_;  // each block, and what it held when built
};

}  // namespace tulvan::backtest::host
