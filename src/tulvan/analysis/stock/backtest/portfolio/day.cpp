// backtest_update_stock_port_daily: one portfolio day under a shared cash limit.

#include "portfolio.hpp"

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/portfolio_run.hpp"
#include "tulvan_native/docs.hpp"

namespace tulvan::portfolio {

namespace {

// The documentation around the parameter lines.
constexpr char UPDATE_DOC_HEAD[] =
    "주식 포트폴리오의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수\n"
    "\n"
    "- 매도 주문을 먼저, 매수 주문을 나중에 주문 목록 순서로 체결\n"
    "- 종목마다 backtest_update_stock_daily 를 초기 현금 0, 융자 허용으로 호출하고,\n"
    "    포트폴리오 현금이 음수가 되는 주문은 allow_loan 이 False 이면 거부\n"
    "- 존재하지 않는 종목코드와 같은 날 두 번 이상 주문된 종목코드의 주문은 제외\n"
    "- 주문이 없는 날은 보유 종목 전체를 주문수량 0 으로 업데이트 (거래정지 종목은 직전 가격으로 유지)\n"
    "- trade_close 이면 주문이 있는 날도 주문 뒤에 나머지 종목을 주문수량 0 으로 업데이트해 보유 종목 전부 매도\n"
    "- 모든 종목의 결과를 같은 날짜들로 맞추고 합계 \"TOTAL\" 결과를 새로 만듦\n"
    "\n";
// Follows the parameter lines directly, so it opens with the return line, while the head ends in a
// blank line to set those lines apart. The second example call hands back the pair the first
// returned and gives no init_cash: the cash then comes from the "TOTAL" result.
constexpr char UPDATE_DOC_TAIL[] =
    ":return: (종목코드별 결과 dict, 종목코드별 포지션 dict), return_logger 이면 로거 추가\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> results, positions = tl.backtest_update_stock_port_daily([(\"005930\", 10), (\"000660\", 5)],\n"
    "...                                                          \"2023-01-02\", init_cash=100000000)\n"
    ">>> results, positions = tl.backtest_update_stock_port_daily([(\"005930\", -10)], \"2023-01-03\",\n"
    "...                                                          results, positions)\n";

// Runs one day from tables to tables: the call's values become run settings, a PortfolioRun takes
// up the given dictionaries, runs the day and hands out the new pair. The 17 names are bound by
// position, so they must keep the order of the spec's parameters: seven of the day's own, four
// costs, use_notadj, five for the logger. The costs, init_cash and allow_loan are not used by name
// here, as RunSettings::of is given the whole call.
nb::object update_body(Call &call) {
    // clang-format off: the arguments in their order
    auto [symbols_and_orders, date, dict_df_result, dict_df_position, init_cash, trade_close, allow_loan,
          broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname,
          logpath, loglevel, return_logger] = call.args<17>();
    // clang-format on
    const host::ModuleNames names(call);
    // Made first because the run settings take it; the same object is the third element returned
    // when return_logger is true.
    nb::object log = host::run_logger(names, logger, logname, logpath, loglevel);
    // Looked up by name on each call, which is why a period run makes its days itself only while
    // _date2dt is the package's own. Converted before the portfolio is built, so a date it refuses
    // raises before either dictionary is resumed.
    nb::object date_dt = names(host::RunName::_date2dt)(date);

    // the dictionaries given, held as tables for the day
    host::PortfolioRun portfolio(
        names, host::RunSettings::of(call, log), host::StockUpdate::of(names).held_as_tables());
    // Has to come before run_day, which goes on from the state resumed here. The two empty
    // arguments of run_day are the days not run and the restated codes: a single day has neither,
    // and a period run calling this function by name passes its skipped days as rows of "TOTAL"
    // instead.
    portfolio.resume(dict_df_result, dict_df_position);
    portfolio.run_day(symbols_and_orders, host::day_of_date(date_dt), is_true(trade_close), {}, {}, date_dt);
    auto [results, positions] = portfolio.hand_out();
    if (is_true(return_logger)) return nb::make_tuple(results, positions, log);
    return nb::make_tuple(results, positions);
}

}  // namespace

// The parameter names are part of the contract with run.cpp, whose day_by_name passes
// symbols_and_orders, date, dict_df_result and the others by keyword; a rename here must be made
// there too.
Spec backtest_update_stock_port_daily_spec(const host::CostDefaults &cost_defaults) {
    return with_param_doc(
        {
            .name = "backtest_update_stock_port_daily",
            .params = host::params({
                host::Params{
                    {.name = "symbols_and_orders",
                     .annotation = "list[tuple[str, int]]",
                     .type = Type::List,
                     .doc = "(종목코드, 주문수량) 목록",
                     .doc_type = "list"},
                    {.name = "date", .annotation = "DATE_IN", .doc = "날짜"},
                    {.name = "dict_df_result",
                     .annotation = "Optional[dict[str, pd.DataFrame]]",
                     .type = Type::Dict,
                     .def = none_default,
                     .doc = "직전까지의 종목코드별 결과 (\"TOTAL\" 포함)"},
                    {.name = "dict_df_position",
                     .annotation = "Optional[dict[str, pd.DataFrame]]",
                     .type = Type::Dict,
                     .def = none_default,
                     .doc = "직전까지의 종목코드별 포지션"},
                    {.name = "init_cash",
                     .annotation = "int",
                     .type = Type::Int,
                     .def = int_default(0),
                     .doc = "초기 현금. \"TOTAL\" 결과가 있으면 그로부터 계산",
                     .doc_states_default = true},
                    {.name = "trade_close",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 보유 종목 전부 매도. 그날 가격이 없는 (거래정지) 종목은 "
                            "TulvanNotTradingDay 경고 후 계속 보유",
                     .doc_states_default = true},
                    ALLOW_LOAN_PARAM,
                },
                host::cost_params(cost_defaults),
                host::Params{host::USE_NOTADJ_PARAM},
                host::LOGGER_PARAMS,
            }),
            .returns = "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame]] | "
                       "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame], logging.Logger]",
            .body = update_body,
        },
        UPDATE_DOC_HEAD,
        UPDATE_DOC_TAIL);
}

}  // namespace tulvan::portfolio
