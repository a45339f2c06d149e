// backtest_update_stock_daily: a single-stock run advanced to a date.

#include "refem.hpp"

#include "tulvan_backtest_host/stock_run.hpp"

namespace tulvan::refem {

namespace {

const std::string UPDATE_DOC =
    "단일 주식의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수\n"
    "\n"
    "- 결과 데이터프레임의 마지막 날짜 다음 거래일부터 date 까지의 거래일을 모두 시뮬레이션\n"
    "- 주문은 date 당일에만 적용하고, 그 전의 거래일은 주문수량 0\n"
    "- 상한가 종가에서의 매수, 하한가 종가에서의 매도는 거부\n"
    "\n"
    ":param str symbol: 주식 종목의 단축 종목코드\n"
    ":param int order: 주문수량. 양수는 매수, 음수는 매도, 0 은 주문 없음. 디폴트 0\n"
    ":param DATE_IN date: 주문일. 생략하면 함수를 호출한 날짜\n"
    ":param Optional[pd.DataFrame] df_result: 직전까지의 결과 데이터프레임. 생략하면 새 백테스트\n"
    ":param Optional[pd.DataFrame] df_position: 직전까지의 포지션 데이터프레임\n"
    ":param int init_cash: 초기 현금. 결과 데이터프레임이 있으면 그로부터 계산. 디폴트 0\n"
    ":param bool trade_close: True 이면 마지막 거래일에 보유수량 전부 매도 (주문수량 무시). 디폴트 False\n"
    ":param bool allow_loan: True 이면 현금이 음수가 되는 매매 허용. 디폴트 False\n"
    ":param float broker_fee_percent: 증권사 수수료율 (%). 디폴트 0\n"
    ":param float exchange_fee_percent: 유관기관 수수료율 (%). 디폴트 0\n"
    ":param float trade_tax_percent: 매도시 증권거래세율 (%). 디폴트 0\n"
    ":param int slippage_tick: 체결가격이 불리한 방향으로 밀리는 호가 수. 디폴트 0\n"
    ":param bool use_notadj: True 이면 수정주가가 아닌 실제 종가로 매매. 디폴트 False\n"
    ":param Optional[logging.Logger] logger: 로그를 남길 로거. 생략하면 get_logger 로 만듦\n"
    ":param Optional[str] logname: 로거 이름\n"
    ":param Optional[str] logpath: 로그 파일 경로. None 이 아니면 파일에도 기록\n"
    ":param Optional[int] loglevel: 로그 레벨. None 이면 logging.INFO\n"
    ":param Optional[bool] return_logger: True 이면 로거도 반환. 디폴트 False\n"
    ":return tuple[pd.DataFrame, pd.DataFrame]: 결과 데이터프레임, 포지션 데이터프레임 (return_logger 이면 로거 추가)\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"005930\", 1, \"2023-01-02\", init_cash=1000000)\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"005930\", -1, \"2023-01-05\", df_result,\n"
    "...                                                         df_position)\n";

nb::object update_body(Call &call) {
    // clang-format off: the arguments in their order
    auto [symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<18>();
    // clang-format on
    nb::object log = host::run_logger(call, logger, logname, logpath, loglevel);
    const backtest::Costs costs =
        host::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    auto [result, position] = host::update_tables(
        call,
        {symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, costs, use_notadj, log});
    if (is_true(return_logger)) return nb::make_tuple(result, position, log);
    return nb::make_tuple(result, position);
}

}  // namespace

Spec backtest_update_stock_daily_spec{
    .name = "backtest_update_stock_daily",
    .params = host::params({
        host::Params{
            {"symbol", "str", Type::Str},
            {"order", "int", Type::Int, int_default(0)},
            {"date", "DATE_IN", Type::Any, none_default},
            {"df_result", "Optional[pd.DataFrame]", Type::Any, none_default},
            {"df_position", "Optional[pd.DataFrame]", Type::Any, none_default},
            {"init_cash", "int", Type::Int, int_default(0)},
            {"trade_close", "bool", Type::Any, false_default},
            {"allow_loan", "bool", Type::Any, false_default},
        },
        host::COST_PARAMS,
        host::Params{{"use_notadj", "bool", Type::Any, false_default}},
        host::LOGGER_PARAMS,
    }),
    .returns = "tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]",
    .doc = UPDATE_DOC,
    .body = update_body,
};

}  // namespace tulvan::refem
