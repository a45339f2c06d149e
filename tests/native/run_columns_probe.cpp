// run_columns_probe: a test-only module that hands the tests the native
// description of the result and position tables, each column's name and the
// column type the writer makes it in, so that the empty tables of const are
// held to it.

#include "tulvan_backtest_host/run_tables.hpp"

namespace nb = nanobind;
namespace host = tulvan::backtest::host;

namespace {

// (name, column type) of each column, in table order.
nb::list described(const tulvan::ColumnTable &table) {
    nb::list columns;
    for (const tulvan::Column &column : table)
        columns.append(nb::make_tuple(column.name, host::made_type(column.type)));
    return columns;
}

}  // namespace

NB_MODULE(run_columns_probe, m) {
    m.def("result_columns", [] { return described(host::RESULT_TABLE); });
    m.def("position_columns", [] { return described(host::POSITION_TABLE); });
}
