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

// X(name) for each name, with what reads it: the enum and the texts are made
// of this one list, so that neither can be reordered against the other.
// clang-format off
#define TULVAN_RUN_NAMES(X)                                                                          \
    /* the outside world */                                                                          \
    X(daily_stock)                       /* every price request and run calendar */                 \
    X(_get_stock_symbols)                /* the stock-code list, once per update, run and day */    \
    X(get_logger)                        /* the logger, when none is given */                       \
    X(ticksize)                          /* the price tick of slippage */                           \
    X(warnings)                          /* where refused orders are reported, under these: */      \
    X(TulvanInvalidSymbol)                                                                           \
    X(TulvanNotAllowLoan)                                                                            \
    X(TulvanNotAllowShort)                                                                           \
    X(TulvanUpperLimit)                                                                              \
    X(TulvanLowerLimit)                                                                              \
    X(TulvanDuplicatedSymbolInPort)                                                                  \
    X(TulvanNotTradingDay)                                                                           \
    /* the support modules */                                                                        \
    X(_date2dt)                          /* a date argument, an update's day */                     \
    X(calc_init_cash_from_df_result)     /* the initial cash of a table handed in */                \
    X(EMPTY_DF_RESULT)                   /* the tables a run starts from, and their types */        \
    X(EMPTY_DF_POSITION)                                                                             \
    X(copy)                              /* the copies an update returns for a code not listed */   \
    /* the functions a run goes through by name where a caller replaced them */                     \
    X(backtest_update_stock_daily)       /* refem's run, and the portfolio's updates */             \
    X(backtest_update_stock_port_daily)  /* the portfolio run's days */                             \
    /* read only as the module bound it (ModuleNames::package_own): whose argument tests a run */   \
    /* makes where it does the function's work itself */                                            \
    X(calc_df_result_total)                                                                          \
    /* the libraries, as the modules imported them */                                               \
    X(pd)                                                                                            \
    X(np)                                                                                            \
    X(dt)                                                                                            \
    X(inspect)                           /* an order function's parameter names */                  \
    X(is_integer_dtype)                                                                              \
    X(is_datetime64_ns_dtype)
// clang-format on

enum class RunName : std::uint8_t {
#define TULVAN_RUN_NAME(name) name,
    TULVAN_RUN_NAMES(TULVAN_RUN_NAME)
#undef TULVAN_RUN_NAME
};

// The name as the module's globals hold it.
constexpr const char *name_text(RunName name) {
    constexpr const char *TEXTS[] = {
#define TULVAN_RUN_NAME(name) #name,
        TULVAN_RUN_NAMES(TULVAN_RUN_NAME)
#undef TULVAN_RUN_NAME
    };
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
        case backtest::Refusal::NotTradingDay: return RunName::TulvanNotTradingDay;
    }
    return RunName::TulvanInvalidSymbol;  // not reached: every refusal is listed
}

}  // namespace tulvan::backtest::host
