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
// the two run functions, made as the module loads with const's cost defaults
Spec backtest_update_stock_daily_spec(const host::CostDefaults &cost_defaults);  // update.cpp
Spec backtest_stock_daily_spec(const host::CostDefaults &cost_defaults);         // run.cpp
extern const Spec backtest_stats_stock_daily_spec;    // statistics.cpp
extern const Spec backtest_plot_stock_daily_spec;     // chart.cpp

// The parameters both run functions take, as they document them.
inline const Param SYMBOL_PARAM{
    .name = "symbol", .annotation = "str", .type = Type::Str, .doc = "주식 종목의 단축 종목코드"};
inline const Param ALLOW_LOAN_PARAM{.name = "allow_loan",
                                    .annotation = "bool",
                                    .def = false_default,
                                    .doc = "True 이면 현금이 음수가 되는 매매 허용",
                                    .doc_states_default = true};

// Whether a result table is a portfolio's summed one: it carries "TOTAL" as its
// stock code (statistics.cpp).
bool is_total_table(nb::handle df_result);

}  // namespace tulvan::refem
