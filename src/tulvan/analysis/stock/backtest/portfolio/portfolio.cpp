// tulvan.analysis.stock.backtest.portfolio: the daily backtest of several
// stocks sharing one cash account.
//
// Each stock keeps its own result and position table (simulated by refem's
// backtest_update_stock_daily with an initial cash of 0); the portfolio adds
// its cash limit, brings every stock table to the portfolio's dates and sums
// them into "TOTAL". The state of a run is the pair of dictionaries a day
// returns, keyed by stock code. One job per file, in the
// order a user meets them:
//
//   interpolation.cpp  interpolate_df_result: a stock's table brought to the portfolio's dates
//   total.cpp          calc_df_result_total: the stock tables summed into "TOTAL"
//   day.cpp            backtest_update_stock_port_daily: one portfolio day
//   run.cpp            backtest_stock_port_daily: a whole period, from an order table or an order function
//   portfolio.hpp      what these files declare to one another

#include "portfolio.hpp"

#include "tulvan_native/module.hpp"

using namespace tulvan;
using namespace tulvan::portfolio;

NB_MODULE(portfolio, m) {
    Module module(m);
    // the core's faults raise the host's errors in this module's functions
    host::translate_core_faults();
    module.doc("여러 종목이 현금 계좌 하나를 함께 쓰는 포트폴리오 일별 백테스트")
        .all({"backtest_stock_port_daily", "backtest_update_stock_port_daily"})
        .import("datetime", "dt")
        .import("inspect")
        .import("logging")
        .import("warnings")
        .from("collections", {"Counter"})
        .from("copy", {"copy"})
        .from("functools", {"reduce"})
        .from("typing", {"Callable", "Optional", "Union", "cast", "Iterable", "Any"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("tulvan._utils", {"_date2dt", "_get_stock_symbols"})
        .from("tulvan.data.stock.daily", {"daily_stock"})
        .from("tulvan.types",
              {"DATE_IN",
               "PortfolioOrderFunction",
               "TulvanDuplicatedSymbolInPort",
               "TulvanInvalidSymbol",
               "TulvanNotAllowLoan",
               "TulvanNotTradingDay"})
        .from("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"});
    host::star_import(module, "tulvan.analysis.stock.backtest.const");
    host::star_import(module, "tulvan.analysis.stock.backtest.dugem");
    module.from("tulvan.analysis.stock.backtest.log", {"get_logger"});
    host::star_import(module, "tulvan.analysis.stock.backtest.refem");
    module.from("tulvan.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"});

    // the cost defaults are const's values as they stand now; a None slippage is kept
    const host::CostDefaults cost_defaults = host::read_cost_defaults(module, host::SlippageDefault::IntOrNone);
    module.def({&interpolate_df_result_spec, &calc_df_result_total_spec})
        .def(backtest_update_stock_port_daily_spec(cost_defaults))
        .def(backtest_stock_port_daily_spec(cost_defaults));
}
