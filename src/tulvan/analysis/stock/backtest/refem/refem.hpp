// What the files of refem declare to one another: the descriptions of its
// functions, which the entry file registers.
#pragma once

#include "tulvan_backtest_host/run_setup.hpp"
#include "tulvan_backtest_host/values.hpp"
#include "tulvan_native/function.hpp"
#include "tulvan_native/host.hpp"

namespace tulvan::refem {

namespace host = backtest::host;

extern const Spec _backtest_update_stock_daily_spec;  // one_day.cpp
// the two run functions' cost defaults are bound when the module loads
extern Spec backtest_update_stock_daily_spec;         // update.cpp
extern Spec backtest_stock_daily_spec;                // run.cpp
extern const Spec backtest_stats_stock_daily_spec;    // statistics.cpp
extern const Spec backtest_plot_stock_daily_spec;     // chart.cpp

// Whether a result table is a portfolio's summed one: it carries "TOTAL" as its
// stock code (statistics.cpp).
bool is_total_table(nb::handle df_result);

}  // namespace tulvan::refem
