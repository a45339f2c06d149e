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
// the day and the run, made as the module loads with const's cost defaults
Spec backtest_update_stock_port_daily_spec(const host::CostDefaults &cost_defaults);  // day.cpp
Spec backtest_stock_port_daily_spec(const host::CostDefaults &cost_defaults);         // run.cpp

// The parameter the day and the run take, as they document it.
inline const Param ALLOW_LOAN_PARAM{.name = "allow_loan",
                                    .annotation = "bool",
                                    .def = false_default,
                                    .doc = "False 이면 포트폴리오 현금이 음수가 되는 주문 거부",
                                    .doc_states_default = true};

}  // namespace tulvan::portfolio
