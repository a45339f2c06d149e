// What the files of portfolio declare to one another: the descriptions of its
// functions, which the entry file registers.
#pragma once

#include "tulvan_backtest_host/run_setup.hpp"
#include "tulvan_backtest_host/values.hpp"
#include "tulvan_native/function.hpp"
#include "tulvan_native/host.hpp"

namespace tulvan::portfolio {

namespace host = backtest::host;
using backtest::Row;

extern const Spec interpolate_df_result_spec;            // interpolation.cpp
extern const Spec calc_df_result_total_spec;             // total.cpp
// the day's and the run's cost defaults are bound when the module loads
extern Spec backtest_update_stock_port_daily_spec;       // day.cpp
extern Spec backtest_stock_port_daily_spec;              // run.cpp

// Whether the single-stock update the portfolio calls is refem's own: its work
// is then done here, on the stocks' tables, through the names refem holds (day.cpp).
bool stock_update_is_own(const Call &call);

}  // namespace tulvan::portfolio
