// The names of refem's and portfolio's globals the backtest functions read
// at each call, and so honour when a caller replaces one (a test double, a
// cache in front of daily_stock): the one list of them. The host code reads
// a module's names only through ModuleNames, which takes nothing else.
//
// Every other name of the two modules is left alone once they have loaded.
// The one-day step (_backtest_update_stock_daily), the carry
// (interpolate_df_result) and the summation (calc_df_result_total) are done
// in C++ by every update, day and run, whatever stands under those names;
// handle_stock_split and handle_stock_merge are never called; the cost
// defaults (BACKTEST_*) are read once, as the modules load.
#pragma once

#include "tulvan_backtest/reports.hpp"

#include <cstdint>

namespace tulvan::backtest::host {

enum class RunName : std::uint8_t {
    // the outside world
    daily_stock,         // every price request and run calendar
    _get_stock_symbols,  // the stock-code list, once per update, run and portfolio day
    get_logger,          // the logger, when none is given
    ticksize,            // the price tick of slippage
    warnings,            // where refused orders are reported, under the categories below
    TulvanInvalidSymbol,
    TulvanNotAllowLoan,
    TulvanNotAllowShort,
    TulvanUpperLimit,
    TulvanLowerLimit,
    TulvanDuplicatedSymbolInPort,
    // the support modules
    _date2dt,                       // a date argument, an update's day
    calc_init_cash_from_df_result,  // the initial cash of a table handed in (a stock's, "TOTAL")
    EMPTY_DF_RESULT,                // the tables a run starts from, and their column types
    EMPTY_DF_POSITION,
    copy,  // the copies an update returns for a code outside the list
    // the functions a run goes through by name where a caller replaced them
    backtest_update_stock_daily,       // refem's run, and the portfolio's updates
    backtest_update_stock_port_daily,  // the portfolio run's days
    // the libraries, as the modules imported them
    pd,
    np,
    dt,
    inspect,  // an order function's parameter names
    is_integer_dtype,
    is_datetime64_ns_dtype,
};

// The name as the module's globals hold it.
constexpr const char *name_text(RunName name) {
    constexpr const char *TEXTS[] = {
        "daily_stock",
        "_get_stock_symbols",
        "get_logger",
        "ticksize",
        "warnings",
        "TulvanInvalidSymbol",
        "TulvanNotAllowLoan",
        "TulvanNotAllowShort",
        "TulvanUpperLimit",
        "TulvanLowerLimit",
        "TulvanDuplicatedSymbolInPort",
        "_date2dt",
        "calc_init_cash_from_df_result",
        "EMPTY_DF_RESULT",
        "EMPTY_DF_POSITION",
        "copy",
        "backtest_update_stock_daily",
        "backtest_update_stock_port_daily",
        "pd",
        "np",
        "dt",
        "inspect",
        "is_integer_dtype",
        "is_datetime64_ns_dtype",
    };
    static_assert(std::size(TEXTS) == static_cast<std::size_t>(RunName::is_datetime64_ns_dtype) + 1);
    return TEXTS[static_cast<std::size_t>(name)];
}

// The warning category a refusal is reported under.
constexpr RunName category_of(backtest::Refusal refusal) {
    switch (refusal) {
        case backtest::Refusal::InvalidSymbol: return RunName::TulvanInvalidSymbol;
        case backtest::Refusal::NotAllowLoan: return RunName::TulvanNotAllowLoan;
        case backtest::Refusal::NotAllowShort: return RunName::TulvanNotAllowShort;
        case backtest::Refusal::UpperLimit: return RunName::TulvanUpperLimit;
        case backtest::Refusal::LowerLimit: return RunName::TulvanLowerLimit;
        case backtest::Refusal::DuplicatedSymbolInPort: return RunName::TulvanDuplicatedSymbolInPort;
    }
    return RunName::TulvanInvalidSymbol;  // not reached: every refusal is listed
}

}  // namespace tulvan::backtest::host
