// dates_probe: a test-only module that hands the tests the host's reading of
// a column of dates, as every backtest table's dates are read, so that it is
// held to the table library's own reading on any column.

#include "tulvan_backtest_host/columns.hpp"

namespace nb = nanobind;
namespace host = tulvan::backtest::host;

NB_MODULE(dates_probe, m) {
    m.def("exchange_dates", [](nb::handle column) { return host::exchange_dates(column); });
}
