// tulvan.analysis.stock.backtest.portfolio: the daily backtest of several
// stocks sharing one cash account.
//
// Each stock keeps its own result and position table (simulated by refem's
// backtest_update_stock_daily with an initial cash of 0); the portfolio adds
// its cash limit, brings every stock table to the portfolio's dates and sums
// them into "TOTAL". The state of a run is the pair of dictionaries a day
// returns, keyed by stock code.

#include "frame.hpp"
#include "orders.hpp"
#include "portfolio_run.hpp"
#include "tables.hpp"

#include "tulvan_dates/dates.hpp"
#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/portfolio.hpp"
#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;
using namespace tulvan;
using backtest::Row;

namespace {

using portfolio::is_total;
using portfolio::TOTAL;
using portfolio::DayArguments;

// The stock whose trading days are a portfolio run's calendar.
constexpr const char *CALENDAR_SYMBOL = "005930";

// ================================================================ a stock table brought to the portfolio's dates

const std::string INTERPOLATE_DOC =
    "종목 하나의 결과 데이터프레임에 포트폴리오의 모든 날짜의 행을 채우는 함수\n"
    "\n"
    "- 첫 날짜 이전의 날짜: 그 날 종가의 0 행 (편입 전)\n"
    "- 없는 날짜: 직전 행의 보유를 매매 없이 그 날 종가로 평가한 행\n"
    "    (거래정지로 종가가 없으면 직전 가격, 가격 조회에 실패하면 가격 0)\n"
    "\n"
    ":param pd.DataFrame df_result: 종목 하나의 결과 데이터프레임\n"
    ":param pd.DataFrame df_position: 그 종목의 포지션 데이터프레임\n"
    ":param list dates: 포트폴리오의 날짜 목록 (오름차순)\n"
    ":return pd.DataFrame: 모든 날짜의 행이 있는 새 결과 데이터프레임\n";

nb::object interpolate_body(Call &call) {
    auto [df_result, df_position, dates] = call.args<3>();
    nb::object code = tables::read_stock_code(df_result);
    const std::vector<std::int64_t> stamps = tables::time_values(call.global("pd").attr("Series")(dates));
    // as _date2dt refuses it
    if (std::find(stamps.begin(), stamps.end(), dates::NOT_A_TIME) != stamps.end())
        raise(PyExc_ValueError, "날짜를 해석할 수 없음: NaT");
    portfolio::Interpolated brought =
        portfolio::bring_to_dates(call, code, tables::read_rows(df_result), df_position, stamps);
    if (!brought.changed) return df_result.attr("reset_index")("drop"_a = true);
    return tables::write_result(nb::none(), brought.rows, code, tables::column_types(df_result));
}

const Spec interpolate_df_result_spec{
    .name = "interpolate_df_result",
    .params = {{"df_result", "pd.DataFrame"}, {"df_position", "pd.DataFrame"}, {"dates", "list", Type::List}},
    .returns = "pd.DataFrame",
    .doc = INTERPOLATE_DOC,
    .body = frame::host_errors<interpolate_body>,
};

// ================================================================ the summed "TOTAL" table

// The "TOTAL" table of the stocks' rows; the initial cash as the summation's
// own argument test takes it (exactly an int).
nb::object total_table(const Call &call, std::span<const std::span<const Row>> stocks, nb::handle init_cash) {
    if (!PyLong_CheckExact(init_cash.ptr())) frame::raise_argument_type("init_cash", "int", init_cash);
    return tables::write_result(nb::none(), backtest::total_rows(stocks, tables::exact_int(init_cash)),
                                nb::str(TOTAL), tables::column_types(call.global("EMPTY_DF_RESULT")));
}

const std::string TOTAL_DOC =
    "포트폴리오 종목들의 결과 데이터프레임을 날짜별로 합한 \"TOTAL\" 결과 데이터프레임을 만드는 함수\n"
    "\n"
    "- POSITION, FEE, TRADE_TAX, SLIPPAGE, CASHFLOW, CASH, HIST_VALUE, STOCK_VALUE, TOTAL_VALUE,\n"
    "    REAL_PROFIT, UNREAL_PROFIT, PROFIT 는 종목들의 합 (CASH, TOTAL_VALUE 에는 초기 현금을 더함)\n"
    "- HIGHWATERMARK 는 초기 현금부터의 TOTAL_VALUE 최댓값, DRAWDOWN 은 그 차이\n"
    "\n"
    ":param dict[str, pd.DataFrame] dict_df_result: 종목코드별 결과 데이터프레임 (\"TOTAL\" 은 무시)\n"
    ":param int init_cash: 포트폴리오의 초기 현금\n"
    ":return pd.DataFrame: \"TOTAL\" 결과 데이터프레임\n";

nb::object total_body(Call &call) {
    auto [dict_df_result, init_cash] = call.args<2>();
    std::vector<std::vector<Row>> stocks;
    for (auto [key, table] : nb::borrow<nb::dict>(dict_df_result))
        if (!is_total(key)) stocks.push_back(tables::read_rows(table));
    if (stocks.empty()) raise(PyExc_TypeError, "reduce() of empty iterable with no initial value");
    return total_table(call, std::vector<std::span<const Row>>(stocks.begin(), stocks.end()), init_cash);
}

const Spec calc_df_result_total_spec{
    .name = "calc_df_result_total",
    .params = {{"dict_df_result", "dict[str, pd.DataFrame]", Type::Dict}, {"init_cash", "int", Type::Int}},
    .returns = "pd.DataFrame",
    .doc = TOTAL_DOC,
    .body = frame::host_errors<total_body>,
};

// ================================================================ one portfolio day

const std::string UPDATE_DOC =
    "주식 포트폴리오의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수\n"
    "\n"
    "- 매도 주문을 먼저, 매수 주문을 나중에 주문 목록 순서로 체결\n"
    "- 종목마다 backtest_update_stock_daily 를 초기 현금 0, 융자 허용으로 호출하고,\n"
    "    포트폴리오 현금이 음수가 되는 주문은 allow_loan 이 False 이면 거부\n"
    "- 존재하지 않는 종목코드와 같은 날 두 번 이상 주문된 종목코드의 주문은 제외\n"
    "- 주문이 없는 날은 보유 종목 전체를 주문수량 0 으로 업데이트 (거래정지 종목은 직전 가격으로 유지)\n"
    "- 모든 종목의 결과를 같은 날짜들로 맞추고 합계 \"TOTAL\" 결과를 새로 만듦\n"
    "\n"
    ":param list symbols_and_orders: (종목코드, 주문수량) 목록\n"
    ":param DATE_IN date: 날짜\n"
    ":param Optional[dict[str, pd.DataFrame]] dict_df_result: 직전까지의 종목코드별 결과 (\"TOTAL\" 포함)\n"
    ":param Optional[dict[str, pd.DataFrame]] dict_df_position: 직전까지의 종목코드별 포지션\n"
    ":param int init_cash: 초기 현금. \"TOTAL\" 결과가 있으면 그로부터 계산. 디폴트 0\n"
    ":param bool trade_close: True 이면 주문된 종목 (주문이 없는 날은 전 종목) 을 전부 매도. 디폴트 False\n"
    ":param bool allow_loan: False 이면 포트폴리오 현금이 음수가 되는 주문 거부. 디폴트 False\n"
    ":param float broker_fee_percent: 증권사 수수료율 (%). 디폴트 0\n"
    ":param float exchange_fee_percent: 유관기관 수수료율 (%). 디폴트 0\n"
    ":param float trade_tax_percent: 매도시 증권거래세율 (%). 디폴트 0\n"
    ":param int slippage_tick: 체결가격이 불리한 방향으로 밀리는 호가 수. 디폴트 0\n"
    ":param bool use_notadj: True 이면 수정주가가 아닌 실제 종가로 매매. 디폴트 False\n"
    ":param Optional[logging.Logger] logger: 로그를 남길 로거. 생략하면 get_logger 로 만듦\n"
    ":param Optional[str] logname: 로거 이름\n"
    ":param Optional[str] logpath: 로그 파일 경로\n"
    ":param Optional[int] loglevel: 로그 레벨. None 이면 logging.INFO\n"
    ":param Optional[bool] return_logger: True 이면 로거도 반환. 디폴트 False\n"
    ":return: (종목코드별 결과 dict, 종목코드별 포지션 dict), return_logger 이면 로거 추가\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> results, positions = tl.backtest_update_stock_port_daily([(\"005930\", 10), (\"000660\", 5)],\n"
    "...                                                          \"2023-01-02\", init_cash=100000000)\n"
    ">>> results, positions = tl.backtest_update_stock_port_daily([(\"005930\", -10)], \"2023-01-03\",\n"
    "...                                                          results, positions)\n";

// Whether the single-stock update the portfolio calls is refem's own: its work
// is then done here, on the stocks' tables, through the names refem holds.
bool stock_update_is_own(const Call &call) { return call.is_package_own("backtest_update_stock_daily"); }

nb::object update_body(Call &call) {
    auto [symbols_and_orders, date, dict_df_result, dict_df_position, init_cash, trade_close, allow_loan,
          broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname,
          logpath, loglevel, return_logger] = call.args<17>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    nb::object date_dt = call.global("_date2dt")(date);

    const DayArguments with{init_cash,         allow_loan,    broker_fee_percent, exchange_fee_percent,
                            trade_tax_percent, slippage_tick, use_notadj,         log};
    // the dictionaries given, held as tables for the day
    portfolio::PortfolioRun day(call, with, false);
    day.set_update(call.global("backtest_update_stock_daily"), stock_update_is_own(call));
    day.resume(dict_df_result, dict_df_position, false);
    day.day(symbols_and_orders, frame::day_of_date(date_dt), is_true(trade_close), date_dt);
    auto [results, positions] = day.hand_out();
    if (is_true(return_logger)) return nb::make_tuple(results, positions, log);
    return nb::make_tuple(results, positions);
}

Spec backtest_update_stock_port_daily_spec{
    .name = "backtest_update_stock_port_daily",
    .params = frame::params({
            frame::Params{
                {"symbols_and_orders", "list[tuple[str, int]]", Type::List},
                {"date", "DATE_IN"},
                {"dict_df_result", "Optional[dict[str, pd.DataFrame]]", Type::Dict, none_default},
                {"dict_df_position", "Optional[dict[str, pd.DataFrame]]", Type::Dict, none_default},
                {"init_cash", "int", Type::Int, int_default(0)},
                {"trade_close", "bool", Type::Any, false_default},
                {"allow_loan", "bool", Type::Any, false_default},
            },
            frame::COST_PARAMS,
            frame::Params{{"use_notadj", "bool", Type::Any, false_default}},
            frame::LOGGER_PARAMS,
        }),
    .returns = "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame]] | "
               "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame], logging.Logger]",
    .doc = UPDATE_DOC,
    .body = frame::host_errors<update_body>,
};

// ================================================================ portfolio run over a period

// Whether a run's day may be made here rather than by calling
// backtest_update_stock_port_daily by name: the day function is the package's
// own, and so is the _date2dt it would read the day with.
bool day_is_own(const Call &call) {
    return call.is_package_own("backtest_update_stock_port_daily") && call.is_package_own("_date2dt");
}

// Whether the portfolio may hold its stocks' rows and lots in C++ from day to
// day, skipping what the day function and the single-stock update would ask
// of names whose answer it knows: every such name is the package's own (the
// initial cash of a table, the dates, the empty tables). The empty tables must
// also be in the column types the writer makes (`made_empty_tables`).
bool may_hold_in_cpp(const Call &call, bool made_empty_tables) {
    if (!made_empty_tables || !stock_update_is_own(call)) return false;
    nb::dict stock_globals = nb::borrow<nb::dict>(call.global("backtest_update_stock_daily").attr("__globals__"));
    for (const char *name : {"calc_init_cash_from_df_result", "EMPTY_DF_RESULT", "EMPTY_DF_POSITION"})
        if (!call.is_package_own(name)) return false;
    for (const char *name : {"_date2dt", "calc_init_cash_from_df_result"})
        if (!call.is_package_own(name, stock_globals)) return false;
    return true;
}

// A run's portfolio from one day to the next: kept here (a PortfolioRun) while
// the day function is the package's own, else the very dictionaries that
// function, called by name, returned.
class RunDays {
public:
    RunDays(const Call &call, const DayArguments &with)
        : call_(call), with_(with),
          made_empty_tables_(portfolio::made_types(call.global("EMPTY_DF_RESULT"), tables::RESULT_TABLE) &&
                             portfolio::made_types(call.global("EMPTY_DF_POSITION"), tables::POSITION_TABLE)) {}

    // The dictionaries as the next day receives them (made, when kept here).
    std::pair<nb::object, nb::object> current() {
        if (held_) std::tie(results_, positions_) = held_->hand_out();
        handed_ = held_.has_value();
        return {results_, positions_};
    }

    // After current() was handed to an order function: the run goes on from
    // what it left in the dictionaries.
    void take_back() {
        if (held_ && handed_ && !held_->unchanged(results_, positions_)) held_.reset();
        handed_ = false;
    }

    // The run day `d` of the calendar (`stamps` its days as time stamps).
    void day(nb::handle orders, nb::handle calendar, std::span<const std::int64_t> stamps, std::size_t d,
             bool trade_close) {
        const std::int64_t ns = stamps[d];
        // as _date2dt refuses it
        if (ns == dates::NOT_A_TIME) raise(PyExc_ValueError, "날짜를 해석할 수 없음: NaT");
        if (!day_is_own(call_)) {
            if (held_) current();
            held_.reset();
            const std::vector<nb::object> pair = unpack(
                call_.global("backtest_update_stock_port_daily")(
                    "symbols_and_orders"_a = orders, "date"_a = calendar.attr("iloc")[nb::int_(d)],
                    "dict_df_result"_a = results_,
                    "dict_df_position"_a = positions_, "init_cash"_a = with_.init_cash, "trade_close"_a = trade_close,
                    "allow_loan"_a = with_.allow_loan, "broker_fee_percent"_a = with_.broker_fee_percent,
                    "exchange_fee_percent"_a = with_.exchange_fee_percent,
                    "trade_tax_percent"_a = with_.trade_tax_percent, "slippage_tick"_a = with_.slippage_tick,
                    "use_notadj"_a = with_.use_notadj, "logger"_a = with_.logger),
                2);
            results_ = pair[0];
            positions_ = pair[1];
            return;
        }
        const bool in_cpp = may_hold_in_cpp(call_, made_empty_tables_);
        if (!held_ || held_->holds_in_cpp() != in_cpp) {
            if (held_) current();
            held_.emplace(call_, with_, in_cpp);
            held_->set_update(call_.global("backtest_update_stock_daily"), stock_update_is_own(call_));
            held_->resume(results_, positions_, in_cpp);
        }
        held_->day(orders, dates::day_of(ns), trade_close);
        handed_ = false;
    }

private:
    const Call &call_;
    const DayArguments &with_;
    const bool made_empty_tables_;  // as the run began: while they are the package's own, they stay so
    std::optional<portfolio::PortfolioRun> held_;
    bool handed_ = false;
    nb::object results_ = nb::dict(), positions_ = nb::dict();
};

// The run from an order table: every calendar day is run, with the rows of that date.
std::pair<nb::object, nb::object> run_order_table(const Call &call, RunDays &days, nb::handle order,
                                                  nb::object start_date, nb::object end_date, bool close_on_end) {
    const orders::OrderTable table = orders::read_order_table(call, order, true);
    orders::fill_period(table, start_date, end_date);
    nb::object calendar = call.global("daily_stock")(CALENDAR_SYMBOL, start_date, end_date)["DATE"];
    // each date's rows, in table order
    nb::object codes = table.df["SYMBOL"].attr("to_numpy")("dtype"_a = "object");
    std::unordered_map<std::int64_t, std::vector<std::size_t>> rows_of;
    for (std::size_t i = 0; i < table.dates.size(); ++i) rows_of[table.dates[i]].push_back(i);

    const std::vector<std::int64_t> stamps = tables::time_values(calendar);
    for (std::size_t d = 0; d < stamps.size(); ++d) {
        nb::list day_orders;
        if (const auto found = rows_of.find(stamps[d]); found != rows_of.end())
            for (std::size_t i : found->second)
                day_orders.append(nb::make_tuple(codes[nb::int_(i)], tables::int_object(table.quantities[i])));
        days.day(day_orders, calendar, stamps, d, close_on_end && d + 1 == stamps.size());
    }
    // no caller saw the days between: the tables are built once, at the end
    return days.current();
}

// The run from an order function, asked every calendar day for a list of (code, quantity).
std::pair<nb::object, nb::object> run_order_function(const Call &call, RunDays &days, const DayArguments &with,
                                                     nb::handle order, nb::handle start_date, nb::handle end_date,
                                                     bool close_on_end) {
    static constexpr const char *NAMES[] = {"date", "dict_df_result", "dict_df_position", "logger"};
    static constexpr const char *NAME_ERRORS[] = {
        "order 함수의 첫번째 인수이름이 date 아님", "order 함수의 두번째 인수이름이 dict_df_result 아님",
        "order 함수의 세번째 인수이름이 dict_df_position 아님", "order 함수의 네번째 인수이름이 logger 아님"};
    orders::check_parameter_names(call, order, NAMES, NAME_ERRORS, "order 함수의 인수개수가 4 미만");
    const orders::FunctionPeriod period = orders::function_period(call, start_date, end_date);
    nb::object calendar = call.global("daily_stock")(CALENDAR_SYMBOL, period.start, period.end)["DATE"];
    const std::vector<std::int64_t> stamps = tables::time_values(calendar);
    const std::int64_t end_day = orders::corrected_end(stamps, period.end_day, with.logger);
    for (std::size_t d = 0; d < stamps.size(); ++d) {
        const std::int64_t day = dates::day_of(stamps[d]);
        auto [results, positions] = days.current();
        nb::object asked = order(frame::date_of_day(call, day), results, positions, with.logger);
        nb::object symbols = call.global("_get_stock_symbols")();
        // the answer is read once, whatever iterable it is (a generator included)
        nb::list kept;
        for (nb::handle element : asked.is_none() ? nb::list() : frame::list_of(asked)) {
            nb::object code = unpack(element, 2)[0];
            if (contains(symbols, code))
                kept.append(element);
            else
                frame::report(call, with.logger,
                              backtest::dated_report(backtest::Refusal::InvalidSymbol, frame::text(code), day));
        }
        // the function is handed the run's own dictionaries: the day goes on from what it left in them
        days.take_back();
        if (day != end_day && nb::len(kept) == 0) continue;
        days.day(kept, calendar, stamps, d, close_on_end && day == end_day);
    }
    return days.current();
}

const std::string RUN_DOC =
    "주식 포트폴리오의 일간기준 백테스트 수행\n"
    "\n"
    "- 일간 종가정보 기반\n"
    "- 하루에 한 번, 종가 기준으로 체결\n"
    "- 동일 종목의 매수와 매도를 당일에 같이 하는 것은 불가능\n"
    "- 실현손익은 선입선출(FIFO: First-In-First-Out)방식으로 계산\n"
    "\n"
    ":param Union[pd.DataFrame, Callable] order: 주문정보. 주문 데이터프레임 또는 주문 함수\n"
    ":param DATE_IN start_date: 백테스트 시작일. 주문 데이터프레임이면 생략시 첫 주문일\n"
    ":param DATE_IN end_date: 백테스트 종료일. 주문 데이터프레임이면 생략시 마지막 주문일\n"
    ":param int init_cash: 초기 현금. 디폴트 0\n"
    ":param bool close_on_end: True 이면 마지막 날에 보유 종목 전부 매도. 디폴트 False\n"
    ":param bool allow_loan: False 이면 포트폴리오 현금이 음수가 되는 주문 거부. 디폴트 False\n"
    ":param float broker_fee_percent: 증권사 수수료율 (%). 디폴트 0\n"
    ":param float exchange_fee_percent: 유관기관 수수료율 (%). 디폴트 0\n"
    ":param float trade_tax_percent: 매도시 증권거래세율 (%). 디폴트 0\n"
    ":param int slippage_tick: 체결가격이 불리한 방향으로 밀리는 호가 수. 디폴트 0\n"
    ":param bool return_position: True 이면 종목코드별 포지션 dict 도 반환. 디폴트 False\n"
    ":param bool use_notadj: True 이면 수정주가가 아닌 실제 종가로 매매. 디폴트 False\n"
    ":param Optional[logging.Logger] logger: 로그를 남길 로거. 생략하면 get_logger 로 만듦\n"
    ":param Optional[str] logname: 로거 이름\n"
    ":param Optional[str] logpath: 로그 파일 경로\n"
    ":param Optional[int] loglevel: 로그 레벨. None 이면 logging.INFO\n"
    ":param Optional[bool] return_logger: True 이면 로거도 반환. 디폴트 False\n"
    ":return: 종목코드별 결과 dict (합계는 \"TOTAL\"). return_position 이면 포지션 dict,\n"
    "    return_logger 이면 로거가 뒤에 붙는 tuple\n"
    "\n"
    "- 백테스트 날짜는 삼성전자(005930)의 거래일\n"
    "- 주문 데이터프레임: DATE (주문일, 주말 불가), SYMBOL (종목코드), ORDER (주문수량, 정수) 열\n"
    "- 주문 함수: order(date, dict_df_result, dict_df_position, logger) -> list[tuple[str, int]] | None\n"
    "    날마다 그 날의 (종목코드, 주문수량) 목록을 반환. date 는 datetime.date\n"
    "\n"
    "- 결과 데이터프레임\n"
    "\n" +
    tulvan::column_doc(tables::RESULT_TABLE) +
    "\n"
    "- 포지션 데이터프레임\n"
    "\n" +
    tulvan::column_doc(tables::POSITION_TABLE) +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import pandas as pd\n"
    ">>> import tulvan as tl\n"
    ">>> df_order = pd.DataFrame({\"DATE\": [\"20230102\", \"20230102\"], \"SYMBOL\": [\"005930\", \"000660\"],\n"
    "...                          \"ORDER\": [10, 10]})\n"
    ">>> results = tl.backtest_stock_port_daily(df_order, init_cash=100000000)\n"
    ">>>\n"
    ">>> def order_func(date, dict_df_result, dict_df_position, logger):\n"
    "...     return [(\"005930\", 10), (\"000660\", 10)] if date.strftime(\"%Y%m%d\") == \"20230102\" else []\n"
    ">>> results = tl.backtest_stock_port_daily(order_func, \"20230102\", \"20230106\", init_cash=100000000)\n";

nb::object run_body(Call &call) {
    auto [order, start_date, end_date, init_cash, close_on_end, allow_loan, broker_fee_percent, exchange_fee_percent,
          trade_tax_percent, slippage_tick, return_position, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<17>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    frame::check_run_values(tables::exact_int(init_cash), nb::cast<double>(broker_fee_percent),
                            nb::cast<double>(exchange_fee_percent), nb::cast<double>(trade_tax_percent));

    const DayArguments with{init_cash,         allow_loan,    broker_fee_percent, exchange_fee_percent,
                            trade_tax_percent, slippage_tick, use_notadj,         log};
    RunDays days(call, with);
    std::pair<nb::object, nb::object> final;
    if (PyObject_IsInstance(order.ptr(), call.global("pd").attr("DataFrame").ptr()) == 1)
        final = run_order_table(call, days, order, nb::borrow(start_date), nb::borrow(end_date), is_true(close_on_end));
    else if (PyCallable_Check(order.ptr()))
        final = run_order_function(call, days, with, order, start_date, end_date, is_true(close_on_end));
    else
        raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
    auto [results, positions] = final;

    return frame::run_result(results, positions, log, is_true(return_position), is_true(return_logger));
}

Spec backtest_stock_port_daily_spec{
    .name = "backtest_stock_port_daily",
    .params = frame::params({
            frame::Params{
                {"order", "Union[pd.DataFrame, Callable[[dt.datetime, dict[str, pd.DataFrame], "
                          "dict[str, pd.DataFrame], logging.Logger], list[tuple[str, int]]]]"},
                {"start_date", "DATE_IN", Type::Any, none_default},
                {"end_date", "DATE_IN", Type::Any, none_default},
                {"init_cash", "int", Type::Int, int_default(0)},
                {"close_on_end", "bool", Type::Any, false_default},
                {"allow_loan", "bool", Type::Any, false_default},
            },
            frame::COST_PARAMS,
            frame::Params{
                {"return_position", "bool", Type::Any, false_default},
                {"use_notadj", "bool", Type::Any, false_default},
            },
            frame::LOGGER_PARAMS,
        }),
    .returns = "Union[dict[str, pd.DataFrame], tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame]], "
               "tuple[dict[str, pd.DataFrame], logging.Logger], "
               "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame], logging.Logger]]",
    .doc = RUN_DOC,
    .body = frame::host_errors<run_body>,
};

}  // namespace

NB_MODULE(portfolio, m) {
    Module module(m);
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
        .from("tulvan.types", {"DATE_IN", "TulvanDuplicatedSymbolInPort", "TulvanInvalidSymbol", "TulvanNotAllowLoan"})
        .from("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"});
    frame::star_import(module, "tulvan.analysis.stock.backtest.const");
    frame::star_import(module, "tulvan.analysis.stock.backtest.dugem");
    module.from("tulvan.analysis.stock.backtest.log", {"get_logger"});
    frame::star_import(module, "tulvan.analysis.stock.backtest.refem");
    module.from("tulvan.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"});

    // the cost defaults are const's values as they stand now; a None slippage is kept
    frame::bind_cost_defaults(module, {&backtest_update_stock_port_daily_spec, &backtest_stock_port_daily_spec}, true);
    module.def({&interpolate_df_result_spec, &calc_df_result_total_spec, &backtest_update_stock_port_daily_spec,
                &backtest_stock_port_daily_spec});
}
