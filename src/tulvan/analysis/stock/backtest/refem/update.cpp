// backtest_update_stock_daily: a single-stock run advanced to a date.

#include "refem.hpp"

#include "tulvan_backtest_host/stock_run.hpp"
#include "tulvan_native/docs.hpp"

namespace tulvan::refem {

namespace {

// The documentation around the parameter lines.
constexpr char UPDATE_DOC_HEAD[] =
    "단일 주식의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수\n"
    "\n"
    "- 결과 데이터프레임의 마지막 날짜 다음 거래일부터 date 까지의 거래일을 모두 시뮬레이션\n"
    "- 주문은 date 당일에만 적용하고, 그 전의 거래일은 주문수량 0\n"
    "- 상한가 종가에서의 매수, 하한가 종가에서의 매도는 거부\n"
    "- date 에 거래되지 않은 종목의 주문은 어느 날에도 적용되지 않으므로 TulvanNotTradingDay 경고\n"
    "\n";
// The second sample call leaves out init_cash because update_tables derives the cash from a
// df_result that has rows. It passes both tables on, since the account is read from the one and
// the open lots from the other.
constexpr char UPDATE_DOC_TAIL[] =
    ":return tuple[pd.DataFrame, pd.DataFrame]: 결과 데이터프레임, 포지션 데이터프레임 (return_logger 이면 로거 추가)\n"
    "    존재하지 않는 종목코드이면 주어진 데이터프레임의 사본 (포지션 데이터프레임이 없었으면 None)\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"005930\", 1, \"2023-01-02\", init_cash=1000000)\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"005930\", -1, \"2023-01-05\", df_result,\n"
    "...                                                         df_position)\n";

// Unpacks the arguments by position, in the order in which the spec below joins its parameter
// groups: the run's own arguments up to allow_loan, the costs, use_notadj, then the logger's.
// Adding, removing or moving a parameter there means changing the names and the count 18 here too.
nb::object update_body(Call &call) {
    // clang-format off: the arguments in their order
    auto [symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<18>();
    // clang-format on
    nb::object log = host::run_logger(call, logger, logname, logpath, loglevel);
    // Made before the update starts, so an error raised here leaves before any table is read.
    const backtest::Costs costs =
        host::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    // The braces fill UpdateCall by position, with costs between allow_loan and use_notadj. It
    // holds plain handles, so `log` must stay alive in this function during the call. With a
    // df_result ending on 2023-01-02, a date of 2023-01-05 and order -1, the trading days after
    // the 2nd up to the 5th are simulated and the sale falls on the 5th. A date on or before the
    // table's last day raises ValueError.
    auto [result, position] = host::update_tables(
        call,
        {symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, costs, use_notadj, log});
    // Returns the logger the run used, as run_logger gave it, not the `logger` argument.
    if (is_true(return_logger)) return nb::make_tuple(result, position, log);
    return nb::make_tuple(result, position);
}

}  // namespace

// Pairs the Python signature with update_body. The cost defaults come in as an argument, while the
// other defaults are fixed here or in the shared parameter constants.
Spec backtest_update_stock_daily_spec(const host::CostDefaults &cost_defaults) {
    // init_cash counts for a df_result without rows as well as for None: update_tables replaces it
    // only when the table has at least one row.
    return with_param_doc(
        {
            .name = "backtest_update_stock_daily",
            .params = host::params({
                host::Params{
                    SYMBOL_PARAM,
                    {.name = "order",
                     .annotation = "int",
                     .type = Type::Int,
                     .def = int_default(0),
                     .doc = "주문수량. 양수는 매수, 음수는 매도, 0 은 주문 없음",
                     .doc_states_default = true},
                    {.name = "date",
                     .annotation = "DATE_IN",
                     .def = none_default,
                     .doc = "주문일. 생략하면 함수를 호출한 날짜 (서울 기준)"},
                    {.name = "df_result",
                     .annotation = "Optional[pd.DataFrame]",
                     .def = none_default,
                     .doc = "직전까지의 결과 데이터프레임. 생략하면 새 백테스트"},
                    {.name = "df_position",
                     .annotation = "Optional[pd.DataFrame]",
                     .def = none_default,
                     .doc = "직전까지의 포지션 데이터프레임"},
                    {.name = "init_cash",
                     .annotation = "int",
                     .type = Type::Int,
                     .def = int_default(0),
                     .doc = "초기 현금. 결과 데이터프레임이 있으면 그로부터 계산",
                     .doc_states_default = true},
                    {.name = "trade_close",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 마지막 거래일에 보유수량 전부 매도 (주문수량 무시)",
                     .doc_states_default = true},
                    ALLOW_LOAN_PARAM,
                },
                host::cost_params(cost_defaults),
                host::Params{host::USE_NOTADJ_PARAM},
                host::LOGGER_PARAMS,
            }),
            // a code outside the stock-code list hands back copies of the tables given: no position table, None
            .returns = "tuple[pd.DataFrame, Optional[pd.DataFrame]] | "
                       "tuple[pd.DataFrame, Optional[pd.DataFrame], logging.Logger]",
            .body = update_body,
        },
        UPDATE_DOC_HEAD,
        UPDATE_DOC_TAIL);
}

}  // namespace tulvan::refem
