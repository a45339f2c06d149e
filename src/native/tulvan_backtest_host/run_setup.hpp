// What the run functions of the backtest modules share around their bodies:
// a module's star imports, the parameters (and their documentation lines)
// several run functions take, the cost defaults fixed when a module loads, the
// costs and value tests of a call, its logger and the shape of its result.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest_host/module_names.hpp"
#include "tulvan_backtest_host/values.hpp"
#include "tulvan_native/module.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace tulvan::backtest::host {

// from `module` import *: the names of its __all__, or else its public names.
void star_import(Module &module, const char *name);

using Params = std::vector<Param>;

// Parameter lists laid end to end.
Params params(std::initializer_list<Params> parts);

// What a module takes as const's slippage default: an int (refem), or None as well (portfolio).
enum class SlippageDefault : std::uint8_t { Int, IntOrNone };

// The fee, tax and slippage defaults of a module's run functions, read from
// const once, as the module loads: a later change of const leaves the
// functions made then as they were.
struct CostDefaults {
    Default broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick;
};
CostDefaults read_cost_defaults(const Module &module, SlippageDefault slippage_default);

// The fee, tax and slippage parameters, with those defaults.
Params cost_params(const CostDefaults &defaults);

// The period of a whole-period run, and its initial cash.
inline const Params PERIOD_PARAMS{
    {.name = "start_date",
     .annotation = "DATE_IN",
     .def = none_default,
     .doc = "백테스트 시작일. 주문 데이터프레임이면 생략시 첫 주문일"},
    {.name = "end_date",
     .annotation = "DATE_IN",
     .def = none_default,
     .doc = "백테스트 종료일. 주문 데이터프레임이면 생략시 마지막 주문일"},
    {.name = "init_cash",
     .annotation = "int",
     .type = Type::Int,
     .def = int_default(0),
     .doc = "초기 현금",
     .doc_states_default = true},
};

// Taken by every run function.
inline const Param USE_NOTADJ_PARAM{.name = "use_notadj",
                                    .annotation = "bool",
                                    .def = false_default,
                                    .doc = "True 이면 수정주가가 아닌 실제 종가로 매매",
                                    .doc_states_default = true};

// The logger parameters every run function ends with.
inline const Params LOGGER_PARAMS{
    {.name = "logger",
     .annotation = "Optional[logging.Logger]",
     .def = none_default,
     .doc = "로그를 남길 로거. 생략하면 get_logger 로 만듦"},
    {.name = "logname", .annotation = "Optional[str]", .type = Type::Str, .def = none_default, .doc = "로거 이름"},
    {.name = "logpath",
     .annotation = "Optional[str]",
     .type = Type::Str,
     .def = none_default,
     .doc = "로그 파일 경로. None 이 아니면 파일에도 기록"},
    {.name = "loglevel",
     .annotation = "Optional[int]",
     .type = Type::Int,
     .def = none_default,
     .doc = "로그 레벨. None 이면 logging.INFO"},
    {.name = "return_logger",
     .annotation = "Optional[bool]",
     .def = false_default,
     .doc = "True 이면 로거도 반환",
     .doc_states_default = true},
};

backtest::Costs costs(nb::handle broker, nb::handle exchange, nb::handle tax, nb::handle slippage);

// A whole-period run's value tests, before any work (a NaN percentage passes).
void check_run_values(std::int64_t init_cash, double broker_fee_percent, double exchange_fee_percent,
                      double trade_tax_percent);

// The shape of a run's result: the results, then the positions and the logger
// when asked for (None stands in for a table a run did not make).
nb::object run_result(nb::handle results, nb::handle positions, nb::handle logger, bool return_position,
                      bool return_logger);

// The logger given, or one from get_logger(logname, logpath, loglevel).
nb::object run_logger(const ModuleNames &names, nb::handle logger, nb::handle logname, nb::handle logpath,
                      nb::handle loglevel);

// What every update of a stock's run, and every day of a portfolio's, is given
// besides its orders, its date and its tables: the run function's own
// arguments, as the caller gave them.
struct RunSettings {
    nb::handle init_cash, allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick,
        use_notadj, logger;

    // Those of a run function's call, by its parameters' names, with the logger it runs with.
    static RunSettings of(const Call &call, nb::handle logger);
};

// A call of `function` by name with `keywords` (the call's own, in their
// order) and then those every update and every day of a run takes from its
// settings: the three percentages, the slippage, use_notadj and the logger.
// The one builder of the keywords a run calls an update or a day with.
using Keyword = std::pair<const char *, nb::handle>;
nb::object call_by_name(nb::handle function, std::initializer_list<Keyword> keywords, const RunSettings &with);

// The pair of tables (or of dictionaries) a function called by name is to
// answer: its name, the pair as a refusal words it, and what each of the two
// must be (anything, without a test).
struct PairAnswer {
    const char *function;
    const char *pair;
    bool (*fits)(nb::handle) = nullptr;
};

// A single-stock update's answer: its result and position tables.
inline constexpr PairAnswer UPDATE_ANSWER{"backtest_update_stock_daily", "(결과 DataFrame, 포지션 DataFrame)"};

// The two values of `answer`, as a run reads what a function it called by
// name answered. Any other answer (None, of a forgotten return; three values;
// a value `fits` refuses) raises the TypeError "<function> 의 반환값이 <pair>
// 가 아님: (<types>)", the types of the values it holds where it is a tuple
// or a list (or yields two), else its own type.
std::pair<nb::object, nb::object> answered_pair(nb::handle answer, const PairAnswer &expected);

// What a run hands a single-stock update it calls by name (`update`), besides its settings.
struct UpdateKeywords {
    nb::handle symbol, order, date, df_result, df_position;
    // a stock's run: its own; a portfolio's stock: 0 and True (the portfolio's cash limit is its own)
    nb::handle init_cash;
    bool trade_close;
    nb::handle allow_loan;
};
// The one list of keywords a run calls an update by name with (call_by_name),
// its answer read as UPDATE_ANSWER.
std::pair<nb::object, nb::object> update_by_name(nb::handle update, const UpdateKeywords &call,
                                                 const RunSettings &with);

}  // namespace tulvan::backtest::host
