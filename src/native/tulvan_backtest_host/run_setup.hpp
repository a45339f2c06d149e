// What the run functions of the backtest modules share around their bodies:
// a module's star imports, the parameters every run function ends with, the
// cost defaults fixed when a module loads, the costs and value tests of a
// call, its logger and the shape of its result.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest_host/values.hpp"
#include "tulvan_native/module.hpp"

#include <initializer_list>
#include <vector>

namespace tulvan::backtest::host {

// from `module` import *: the names of its __all__, or else its public names.
void star_import(Module &module, const char *name);

using Params = std::vector<Param>;

// The fee, tax and slippage parameters (their defaults are bound at load, see bind_cost_defaults).
inline const Params COST_PARAMS{
    {"broker_fee_percent", "float", Type::Real},
    {"exchange_fee_percent", "float", Type::Real},
    {"trade_tax_percent", "float", Type::Real},
    {"slippage_tick", "int", Type::Int},
};

// The logger parameters every run function ends with.
inline const Params LOGGER_PARAMS{
    {"logger", "Optional[logging.Logger]", Type::Any, none_default},
    {"logname", "Optional[str]", Type::Str, none_default},
    {"logpath", "Optional[str]", Type::Str, none_default},
    {"loglevel", "Optional[int]", Type::Int, none_default},
    {"return_logger", "Optional[bool]", Type::Any, false_default},
};

// Parameter lists laid end to end.
Params params(std::initializer_list<Params> parts);

// What a module takes as const's slippage default: an int (refem), or None as well (portfolio).
enum class SlippageDefault : std::uint8_t { Int, IntOrNone };

// The fee, tax and slippage defaults are read from const once, when the module
// loads: a later change of const leaves the functions as they were made.
void bind_cost_defaults(const Module &module, std::initializer_list<Spec *> specs, SlippageDefault slippage_default);

backtest::Costs costs(nb::handle broker, nb::handle exchange, nb::handle tax, nb::handle slippage);

// A whole-period run's value tests, before any work (a NaN percentage passes).
void check_run_values(std::int64_t init_cash, double broker_fee_percent, double exchange_fee_percent,
                      double trade_tax_percent);

// The shape of a run's result: the results, then the positions and the logger
// when asked for (None stands in for a table a run did not make).
nb::object run_result(nb::handle results, nb::handle positions, nb::handle logger, bool return_position,
                      bool return_logger);

// The logger given, or one from get_logger(logname, logpath, loglevel).
nb::object run_logger(const Call &call, nb::handle logger, nb::handle logname, nb::handle logpath, nb::handle loglevel);

// What every update of a stock's run, and every day of a portfolio's, is given
// besides its orders, its date and its tables: the run function's own
// arguments, as the caller gave them.
struct RunSettings {
    nb::handle init_cash, allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick,
        use_notadj, logger;
};

// A call of `function` by name with `keywords` (the call's own, in their
// order) and then those every update and every day of a run takes from its
// settings: the three percentages, the slippage, use_notadj and the logger.
nb::object call_by_name(nb::handle function, nb::dict keywords, const RunSettings &with);

}  // namespace tulvan::backtest::host
