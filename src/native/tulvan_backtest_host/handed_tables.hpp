// Tables a run hands out, read back: an order function is handed a run's own
// tables and may change them in place, so a run asks afterwards whether they
// still hold what it wrote. Asked once per run day: each column is fetched
// once and compared where it lies; a column in any other type than the
// writer's counts as a change.
#pragma once

#include "tulvan_backtest_host/run_tables.hpp"

#include <span>

namespace tulvan::backtest::host {

namespace nb = nanobind;
using namespace nb::literals;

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
bool holds_rows(nb::handle df, std::span<const Row> rows, nb::handle code, nb::handle types);

// A position table made from `lots` that still holds them.
bool holds_lots(nb::handle df, const Lots &lots, nb::handle code, nb::handle types);

}  // namespace tulvan::backtest::host
