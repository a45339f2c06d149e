// tulvan.analysis.stock.backtest.refem: the single-stock daily backtest, and
// the statistics and chart of any result table (one stock's, or the summed
// "TOTAL" table of a portfolio).
//
// A run of one stock is carried in two tables the caller owns: the result
// table (one row per simulated trading day) and the position table (the open
// buy lots). The arithmetic of a day lives in the core (tulvan_backtest);
// the engine's functions read the tables once, let the core run the days,
// tell the host what happened (warnings, log lines) in order, and build each
// table once. One job per file, in the order a user meets them:
//
//   one_day.cpp     _backtest_update_stock_daily: one trading day at the close
//   update.cpp      backtest_update_stock_daily: a run advanced to a date
//   run.cpp         backtest_stock_daily: a whole period, from an order table or an order function
//   statistics.cpp  backtest_stats_stock_daily: the statistics of a result table
//   chart.cpp       backtest_plot_stock_daily: its chart
//   refem.hpp       what these files declare to one another

#include "refem.hpp"

#include "tulvan_native/module.hpp"

using namespace tulvan;
using namespace tulvan::refem;

NB_MODULE(refem, m) {
    Module module(m);
    // the core's faults raise the host's errors in this module's functions
    host::translate_core_faults();
    module.doc("단일 종목 일별 백테스트, 백테스트 결과의 통계와 차트")
        .all({"backtest_stock_daily",
              "backtest_update_stock_daily",
              "backtest_plot_stock_daily",
              "backtest_stats_stock_daily"})
        .import("datetime", "dt")
        .import("inspect")
        .import("logging")
        .import("math")
        .import("warnings")
        .from("collections", {"OrderedDict"})
        .from("copy", {"copy"})
        .from("typing", {"Callable", "Optional", "Union", "cast"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .import("plotly.graph_objects", "go")
        .from("tulvan._utils", {"_date2dt", "_get_stock_symbols", "_modify_fig_config"})
        .from("tulvan.data.stock.daily", {"daily_stock"})
        .from("tulvan.types",
              {"DATE_IN",
               "StockOrderFunction",
               "TulvanInvalidSymbol",
               "TulvanNotAllowLoan",
               "TulvanNotAllowShort",
               "TulvanUpperLimit",
               "TulvanLowerLimit",
               "TulvanNotTradingDay"})
        .from("tulvan.utils", {"ticksize"})
        .from("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"})
        .from("plotly.subplots", {"make_subplots"});
    host::star_import(module, "tulvan.analysis.stock.backtest.const");
    host::star_import(module, "tulvan.analysis.stock.backtest.dugem");
    module.from("tulvan.analysis.stock.backtest.log", {"get_logger"})
        .from("tulvan.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"})
        .import("urllib3");
    // as the package always has: no warnings from the HTTP library once the backtests load
    module.global("urllib3").attr("disable_warnings")();

    // the cost defaults are const's values as they stand now
    const host::CostDefaults cost_defaults = host::read_cost_defaults(module, host::SlippageDefault::Int);
    module.def({&_backtest_update_stock_daily_spec})
        .def(backtest_update_stock_daily_spec(cost_defaults))
        .def(backtest_stock_daily_spec(cost_defaults))
        .def({&backtest_plot_stock_daily_spec, &backtest_stats_stock_daily_spec});
}
