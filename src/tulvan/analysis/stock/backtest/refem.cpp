// tulvan.analysis.stock.backtest.refem: the single-stock daily backtest, and
// the statistics and chart of any result table (one stock's, or the summed
// "TOTAL" table of a portfolio).
//
// A run of one stock is carried in two tables the caller owns: the result
// table (one row per simulated trading day) and the position table (the open
// buy lots). The arithmetic of a day lives in the core (tulvan_backtest);
// the engine's functions read the tables once, let the core run the days,
// tell the host what happened (warnings, log lines) in order, and build each
// table once.

#include "frame.hpp"
#include "orders.hpp"
#include "stock_run.hpp"
#include "tables.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/schedule.hpp"
#include "tulvan_backtest/stats.hpp"
#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;
using namespace tulvan;

namespace {

// ================================================================ engine: one trading day

const std::string ONE_DAY_DOC =
    "단일 주식의 하루 백테스트를 종가 기준으로 수행하는 내부 함수\n"
    "\n"
    "주문 1건을 체결하거나 거부하고, 결과 데이터프레임에 1행을 추가한 새 결과와\n"
    "포지션 데이터프레임을 반환한다. backtest_update_stock_daily 가 거래일마다 호출한다.\n"
    "\n"
    ":return tuple[pd.DataFrame, pd.DataFrame]: 결과 데이터프레임, 포지션 데이터프레임\n";

nb::object one_day_body(Call &call) {
    auto [date_dt, symbol, order, price, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, logger] = call.args<14>();
    const backtest::Costs costs =
        frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    // the tables come back in the column types they were given
    nb::dict result_types = tables::column_types(df_result), position_types = tables::column_types(df_position);
    backtest::Book book{tables::read_account(df_result), tables::read_lots(df_position)};
    // the row is dated at midnight of the day, whatever time of day or zone date_dt carries
    const backtest::DayOrder day{dates::midnight(frame::day_of_input(call, date_dt)), tables::exact_int(order),
                                 tables::exact_int(price), is_true(trade_close), is_true(allow_loan)};
    frame::HostEvents events(call, logger);
    const backtest::Row row =
        backtest::step_day(book, day, tables::exact_int(init_cash), costs, frame::text(symbol), events);
    return nb::make_tuple(tables::write_result(df_result, {&row, 1}, symbol, result_types),
                          tables::write_position(book.lots, df_position, symbol, position_types));
}

const Spec _backtest_update_stock_daily_spec{
    .name = "_backtest_update_stock_daily",
    .params =
        {
            {"date_dt", "dt.date"},
            {"symbol", "str", Type::Str},
            {"order", "int", Type::Int},
            {"price", "int", Type::Int},
            {"df_result", "pd.DataFrame"},
            {"df_position", "pd.DataFrame"},
            {"init_cash", "int", Type::Int},
            {"trade_close", "bool"},
            {"allow_loan", "bool"},
            {"broker_fee_percent", "float", Type::Real},
            {"exchange_fee_percent", "float", Type::Real},
            {"trade_tax_percent", "float", Type::Real},
            {"slippage_tick", "int", Type::Int},
            {"logger", "logging.Logger"},
        },
    .returns = "tuple[pd.DataFrame, pd.DataFrame]",
    .doc = ONE_DAY_DOC,
    .body = frame::host_errors<one_day_body>,
};

// ================================================================ engine: update to a date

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
    auto [symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<18>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    const backtest::Costs costs =
        frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    auto [result, position] = update_tables(
        call, {symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, costs, use_notadj, log});
    if (is_true(return_logger)) return nb::make_tuple(result, position, log);
    return nb::make_tuple(result, position);
}

Spec backtest_update_stock_daily_spec{
    .name = "backtest_update_stock_daily",
    .params = frame::params({
            frame::Params{
                {"symbol", "str", Type::Str},
                {"order", "int", Type::Int, int_default(0)},
                {"date", "DATE_IN", Type::Any, none_default},
                {"df_result", "Optional[pd.DataFrame]", Type::Any, none_default},
                {"df_position", "Optional[pd.DataFrame]", Type::Any, none_default},
                {"init_cash", "int", Type::Int, int_default(0)},
                {"trade_close", "bool", Type::Any, false_default},
                {"allow_loan", "bool", Type::Any, false_default},
            },
            frame::COST_PARAMS,
            frame::Params{{"use_notadj", "bool", Type::Any, false_default}},
            frame::LOGGER_PARAMS,
        }),
    .returns = "tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]",
    .doc = UPDATE_DOC,
    .body = frame::host_errors<update_body>,
};

// ================================================================ engine: whole-period run

// The names an update of the run would look up whose work the run does in C++
// itself; while each is the package's own the run's days stay in C++, else
// the day goes through backtest_update_stock_daily by name.
bool updates_are_own(const Call &call) {
    return call.is_package_own("backtest_update_stock_daily") && call.is_package_own("_date2dt") &&
           call.is_package_own("calc_init_cash_from_df_result");
}

// What every update of a whole-period run is given besides its order, date and tables.
struct UpdateArguments {
    nb::handle symbol, init_cash, allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent,
        slippage_tick, use_notadj, logger;
};

// A whole-period run's tables from one update to the next: kept in C++ by the
// stock's run, or, from a day on which the update is not the package's own (a
// caller put another in its place), the very tables that update returned.
class RunTables {
public:
    RunTables(const Call &call, StockRun &run, const UpdateArguments &with) : call_(call), run_(run), with_(with) {}

    // The tables as the next update receives them (made, when the run holds them).
    std::pair<nb::object, nb::object> current() {
        if (in_run_) {
            df_result_ = run_.result_table();
            df_position_ = run_.position_table();
            handed_ = true;
        }
        return {df_result_, df_position_};
    }

    // After current() was handed to someone: the run goes on from what that
    // someone left in the tables (an order function may change them).
    void take_back() {
        if (in_run_ && handed_ && !run_.holds(df_result_, df_position_)) in_run_ = false;
        handed_ = false;
    }

    // One update on the day `ns` (a time stamp of the calendar).
    void update(std::int64_t ns, nb::handle order, bool trade_close) {
        if (updates_are_own(call_)) {
            if (!in_run_) {
                // as the update would read them: the initial cash of a table with rows is asked for (and must be an int)
                if (tables::row_count(df_result_) > 0) {
                    nb::object derived = call_.global("calc_init_cash_from_df_result")(df_result_);
                    if (!PyLong_CheckExact(derived.ptr())) frame::raise_expected_int(derived);
                }
                run_.take_over(df_result_, df_position_);
                in_run_ = true;
            }
            run_.update(dates::day_of(ns), tables::exact_int(order), trade_close);
            return;
        }
        auto [df_result, df_position] = current();
        nb::object date = call_.global("pd").attr("Timestamp")(tables::int_object(ns));
        const std::vector<nb::object> pair = unpack(
            call_.global("backtest_update_stock_daily")(
                "symbol"_a = with_.symbol, "order"_a = order, "date"_a = date, "df_result"_a = df_result,
                "df_position"_a = df_position, "init_cash"_a = with_.init_cash, "trade_close"_a = trade_close,
                "allow_loan"_a = with_.allow_loan, "broker_fee_percent"_a = with_.broker_fee_percent,
                "exchange_fee_percent"_a = with_.exchange_fee_percent, "trade_tax_percent"_a = with_.trade_tax_percent,
                "slippage_tick"_a = with_.slippage_tick, "use_notadj"_a = with_.use_notadj, "logger"_a = with_.logger),
            2);
        df_result_ = pair[0];
        df_position_ = pair[1];
        in_run_ = false;
        handed_ = false;
    }

private:
    const Call &call_;
    StockRun &run_;
    const UpdateArguments &with_;
    bool in_run_ = true;   // the run holds the tables; df_result_ and df_position_ are what it last handed out
    bool handed_ = false;  // current() handed them out since the last update
    nb::object df_result_, df_position_;
};

// The order-table run: the first trading day, every day with an order and the
// last day each call one update, which fills in the days between.
std::pair<nb::object, nb::object> run_order_table(const Call &call, RunTables &tables, nb::handle symbol,
                                                  nb::handle order, nb::object start_date, nb::object end_date,
                                                  bool close_on_end) {
    const orders::OrderTable table = orders::read_order_table(call, order, false);
    orders::fill_period(table, start_date, end_date);
    const std::vector<std::int64_t> calendar =
        tables::read_calendar(call.global("daily_stock")(symbol, start_date, end_date));
    const auto days = backtest::run_days(calendar, table.dates, table.quantities);
    if (!days) raise_general("주문 데이터프레임에 주문 불가능 날자 포함");
    for (const backtest::DatedOrder &day : *days)
        tables.update(day.date, tables::int_object(day.order), close_on_end && day.date == calendar.back());
    return tables.current();
}

// The order-function run: each trading day the function names the day's
// order. It is handed the run's own tables, which the day's update then
// receives: the run goes on from whatever the function left in them.
std::pair<nb::object, nb::object> run_order_function(const Call &call, RunTables &tables, const UpdateArguments &with,
                                                     nb::handle order, nb::handle start_date, nb::handle end_date,
                                                     bool close_on_end) {
    static constexpr const char *NAMES[] = {"symbol", "date", "df_result", "df_position", "logger"};
    static constexpr const char *NAME_ERRORS[] = {
        "order 함수의 첫번째 인수이름이 symbol 아님", "order 함수의 두번째 인수이름이 date 아님",
        "order 함수의 세번째 인수이름이 df_result 아님", "order 함수의 네번째 인수이름이 df_position 아님",
        "order 함수의 다섯번째 인수이름이 logger 아님"};
    orders::check_parameter_names(call, order, NAMES, NAME_ERRORS, "order 함수의 인수개수가 5 미만");
    const orders::FunctionPeriod period = orders::function_period(call, start_date, end_date);
    std::vector<std::int64_t> calendar =
        tables::read_calendar(call.global("daily_stock")(with.symbol, period.start, period.end));
    std::sort(calendar.begin(), calendar.end());
    const std::int64_t end_day = orders::corrected_end(calendar, period.end_day, with.logger);
    for (std::int64_t ns : calendar) {
        const std::int64_t day = dates::day_of(ns);
        auto [df_result, df_position] = tables.current();
        nb::object asked = order(with.symbol, frame::date_of_day(call, day), df_result, df_position, with.logger);
        // the update's own argument test
        if (!PyLong_CheckExact(asked.ptr())) frame::raise_argument_type("order", "int", asked);
        tables.take_back();
        tables.update(ns, asked, close_on_end && day == end_day);
    }
    return tables.current();
}

const std::string RESULT_COLUMNS_DOC = tulvan::column_doc(tables::RESULT_TABLE);
const std::string POSITION_COLUMNS_DOC = tulvan::column_doc(tables::POSITION_TABLE);

const std::string RUN_DOC =
    "단일 주식의 일간기준 백테스트 수행\n"
    "\n"
    "- 일간 종가정보 기반\n"
    "- 하루에 한 번, 종가 기준으로 체결\n"
    "- 매수와 매도를 당일에 같이 하는 것은 불가능\n"
    "- 실현손익은 선입선출(FIFO: First-In-First-Out)방식으로 계산\n"
    "\n"
    ":param str symbol: 주식 종목의 단축 종목코드\n"
    ":param Union[pd.DataFrame, Callable] order: 주문정보. 주문 데이터프레임 또는 주문 함수\n"
    ":param DATE_IN start_date: 백테스트 시작일. 주문 데이터프레임이면 생략시 첫 주문일\n"
    ":param DATE_IN end_date: 백테스트 종료일. 주문 데이터프레임이면 생략시 마지막 주문일\n"
    ":param int init_cash: 초기 현금. 디폴트 0\n"
    ":param bool close_on_end: True 이면 마지막 거래일에 보유수량 전부 매도. 디폴트 False\n"
    ":param bool allow_loan: True 이면 현금이 음수가 되는 매매 허용. 디폴트 False\n"
    ":param float broker_fee_percent: 증권사 수수료율 (%). 디폴트 0\n"
    ":param float exchange_fee_percent: 유관기관 수수료율 (%). 디폴트 0\n"
    ":param float trade_tax_percent: 매도시 증권거래세율 (%). 디폴트 0\n"
    ":param int slippage_tick: 체결가격이 불리한 방향으로 밀리는 호가 수. 디폴트 0\n"
    ":param bool return_position: True 이면 포지션 데이터프레임도 반환. 디폴트 False\n"
    ":param bool use_notadj: True 이면 수정주가가 아닌 실제 종가로 매매. 디폴트 False\n"
    ":param Optional[logging.Logger] logger: 로그를 남길 로거. 생략하면 get_logger 로 만듦\n"
    ":param Optional[str] logname: 로거 이름\n"
    ":param Optional[str] logpath: 로그 파일 경로. None 이 아니면 파일에도 기록\n"
    ":param Optional[int] loglevel: 로그 레벨. None 이면 logging.INFO\n"
    ":param Optional[bool] return_logger: True 이면 로거도 반환. 디폴트 False\n"
    ":return: 결과 데이터프레임. return_position 이면 포지션 데이터프레임, return_logger 이면 로거가 뒤에 붙는 tuple.\n"
    "    존재하지 않는 종목코드이면 데이터프레임 대신 None\n"
    "\n"
    "- 주문 데이터프레임: 아래 두 열 (다른 열은 무시)\n"
    "\n"
    "    | 필드명 | 의미 | 타입 |\n"
    "    |---|---|---|\n"
    "    | DATE | 주문일 (주말 불가, 기간 내에서는 거래일만) | datetime64[ns] 또는 날짜 문자열 |\n"
    "    | ORDER | 주문수량 (매수 +, 매도 -) | 정수 |\n"
    "\n"
    "- 주문 함수: order(symbol, date, df_result, df_position, logger) -> int\n"
    "    거래일마다 그 날의 주문수량을 반환. date 는 datetime.date,\n"
    "    df_result 와 df_position 은 전 거래일까지의 결과와 포지션\n"
    "\n"
    "- 결과 데이터프레임\n"
    "\n" +
    RESULT_COLUMNS_DOC +
    "\n"
    "- 포지션 데이터프레임\n"
    "\n" +
    POSITION_COLUMNS_DOC +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import pandas as pd\n"
    ">>> import tulvan as tl\n"
    ">>> df_order = pd.DataFrame({\"DATE\": [\"20230102\", \"20230111\"], \"ORDER\": [1, -1]})\n"
    ">>> df_result = tl.backtest_stock_daily(\"005930\", df_order, init_cash=1000000)\n"
    ">>>\n"
    ">>> def order_func(symbol, date, df_result, df_position, logger):\n"
    "...     return 1\n"
    ">>> df_result = tl.backtest_stock_daily(\"005930\", order_func, \"20230102\", \"20230103\", init_cash=1000000)\n";

nb::object run_body(Call &call) {
    auto [symbol, order, start_date, end_date, init_cash, close_on_end, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, return_position, use_notadj, logger, logname,
          logpath, loglevel, return_logger] = call.args<18>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    const bool with_position = is_true(return_position), with_logger = is_true(return_logger);
    if (!contains(call.global("_get_stock_symbols")(), symbol)) {
        frame::report(call, log, backtest::undated_report(backtest::Refusal::InvalidSymbol, frame::text(symbol)));
        if (!with_position && !with_logger) return nb::none();
        return frame::run_result(nb::none(), nb::none(), log, with_position, with_logger);
    }
    const backtest::Costs costs =
        frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    frame::check_run_values(tables::exact_int(init_cash), costs.broker_fee_percent, costs.exchange_fee_percent,
                            costs.trade_tax_percent);

    StockRun run(call, symbol, log, costs, is_true(allow_loan), is_true(use_notadj), tables::exact_int(init_cash));
    // from no rows and no lots, written in the column types of the empty tables
    run.start(tables::column_types(call.global("EMPTY_DF_RESULT")), tables::column_types(call.global("EMPTY_DF_POSITION")));
    const UpdateArguments with{symbol, init_cash, allow_loan, broker_fee_percent, exchange_fee_percent,
                               trade_tax_percent, slippage_tick, use_notadj, log};
    RunTables run_tables(call, run, with);
    std::pair<nb::object, nb::object> final_tables;
    if (PyObject_IsInstance(order.ptr(), call.global("pd").attr("DataFrame").ptr()) == 1)
        final_tables = run_order_table(call, run_tables, symbol, order, nb::borrow(start_date), nb::borrow(end_date),
                                       is_true(close_on_end));
    else if (PyCallable_Check(order.ptr()))
        final_tables = run_order_function(call, run_tables, with, order, start_date, end_date, is_true(close_on_end));
    else
        raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
    return frame::run_result(final_tables.first, final_tables.second, log, with_position, with_logger);
}

Spec backtest_stock_daily_spec{
    .name = "backtest_stock_daily",
    .params = frame::params({
            frame::Params{
                {"symbol", "str", Type::Str},
                {"order",
                 "Union[pd.DataFrame, Callable[[str, dt.datetime, pd.DataFrame, pd.DataFrame, logging.Logger], int]]"},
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
    .returns = "Union[pd.DataFrame, tuple[pd.DataFrame, pd.DataFrame], tuple[pd.DataFrame, logging.Logger], "
               "tuple[pd.DataFrame, pd.DataFrame, logging.Logger]]",
    .doc = RUN_DOC,
    .body = frame::host_errors<run_body>,
};

// ================================================================ statistics and chart
//
// The figures are computed by tulvan_backtest over the columns' arrays; this
// section reads a result table into those arrays, writes the statistics
// series, and draws the chart through plotly.

// ---------------------------------------------------------------- reading a result table

// A portfolio's summed table carries "TOTAL" as its stock code. Read by
// position: an empty table fails here with the host's IndexError.
bool is_total_table(nb::handle df_result) {
    nb::object first_symbol = df_result["SYMBOL"].attr("iloc")[nb::int_(0)];
    return nb::str(first_symbol).equal(nb::str("TOTAL"));
}

// The position of the row that `column[label]` reads for an integer label:
// pandas looks the label up on a numeric index (a missing label raises its
// KeyError) and takes the label as a position on any other index.
std::size_t labelled_row(nb::handle index, std::size_t label) {
    const std::string kind = nb::cast<std::string>(index.attr("inferred_type"));
    if (kind != "integer" && kind != "mixed-integer" && kind != "floating" && kind != "complex") return label;
    nb::object row = index.attr("get_loc")(label);
    // a repeated label gives a slice or a mask: there is no single row to read
    if (!PyIndex_Check(row.ptr())) raise(PyExc_ValueError, format("df_result: 행 레이블 {} 중복", label));
    return nb::cast<std::size_t>(nb::int_(row));
}

template <typename Amount>
using ResultColumns = backtest::ResultColumns<Amount>;

// The whole-number columns the statistics read, and the member each fills.
template <typename Amount>
const std::pair<const char *, std::span<const Amount> ResultColumns<Amount>::*> AMOUNT_COLUMNS[] = {
    {"PRICE", &ResultColumns<Amount>::price},
    {"CASH", &ResultColumns<Amount>::cash},
    {"CASHFLOW", &ResultColumns<Amount>::cashflow},
    {"TOTAL_VALUE", &ResultColumns<Amount>::total_value},
    {"PROFIT", &ResultColumns<Amount>::profit},
    {"FEE", &ResultColumns<Amount>::fee},
    {"TRADE_TAX", &ResultColumns<Amount>::trade_tax},
    {"SLIPPAGE", &ResultColumns<Amount>::slippage},
    {"QTY", &ResultColumns<Amount>::qty},
    {"REAL_PROFIT", &ResultColumns<Amount>::real_profit},
    {"HIGHWATERMARK", &ResultColumns<Amount>::highwatermark},
};
constexpr std::size_t AMOUNT_COLUMN_COUNT = std::size(AMOUNT_COLUMNS<std::int64_t>);

template <typename Amount>
using AmountArray = nb::ndarray<const Amount, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The numbers of one statistics call, in the value type the table allows.
template <typename Amount>
struct ColumnArrays {
    std::vector<AmountArray<Amount>> arrays;  // own the memory the spans point into
    ResultColumns<Amount> columns;
};

template <typename Amount>
ColumnArrays<Amount> read_amounts(const Call &call, const std::array<nb::object, AMOUNT_COLUMN_COUNT> &series) {
    nb::object np = call.global("np");
    ColumnArrays<Amount> read;
    read.arrays.reserve(AMOUNT_COLUMN_COUNT);
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        nb::object values = std::is_same_v<Amount, double>
                                ? series[i].attr("to_numpy")(nb::arg("dtype") = np.attr("float64"),
                                                             nb::arg("na_value") = np.attr("nan"))
                                : series[i].attr("to_numpy")(nb::arg("dtype") = np.attr("int64"));
        const auto &array = read.arrays.emplace_back(nb::cast<AmountArray<Amount>>(values));
        read.columns.*AMOUNT_COLUMNS<Amount>[i].second = std::span<const Amount>(array.data(), array.shape(0));
    }
    return read;
}

// ---------------------------------------------------------------- statistics

template <typename Amount>
nb::object statistics_series(const Call &call, nb::handle df_result, bool total,
                             const std::array<nb::object, AMOUNT_COLUMN_COUNT> &series, backtest::LabelledRows rows,
                             double days_in_year) {
    const ColumnArrays<Amount> read = read_amounts<Amount>(call, series);
    const backtest::Statistics<Amount> s = backtest::compute_statistics(read.columns, rows, days_in_year);

    nb::object dates = df_result["DATE"];
    auto date_at = [&](std::size_t row) -> nb::object { return dates.attr("iloc")[nb::int_(row)]; };
    // the dates of the extremes: an empty text where there is none to name
    auto date_of = [&](std::optional<std::size_t> row) -> nb::object { return row ? date_at(*row) : nb::str(""); };
    // amounts as numpy scalars of the computation's type, as the table library's own sums and lookups give them
    nb::object amount_type = call.global("np").attr(std::is_same_v<Amount, double> ? "float64" : "int64");
    auto money = [&](Amount value) { return amount_type(value); };
    auto real = [](double value) { return nb::float_(value); };

    nb::object stats = call.global("OrderedDict")();
    auto put = [&](const char *key, nb::handle value) { stats[key] = value; };
    put("START_DATE", date_at(rows.first));
    put("END_DATE", date_at(rows.last));
    put("DAYS", nb::int_(s.days));
    put("START_PRICE", money(s.start_price));
    put("END_PRICE", money(s.end_price));
    put("BENCHMARK_RETURN", real(s.benchmark_return));
    put("INIT_CASH", money(s.init_cash));
    put("START_VALUE", money(s.start_value));
    put("END_VALUE", money(s.end_value));
    put("MAX_VALUE", money(s.max_value));
    put("MAX_VALUE_DATE", date_of(s.max_value_row));
    put("MIN_VALUE", money(s.min_value));
    put("MIN_VALUE_DATE", date_of(s.min_value_row));
    put("PROFIT", money(s.profit));
    put("TOTAL_RETURN", real(s.total_return));
    put("ANNUALIZED_RETURN", real(s.annualized_return));
    put("VOLATILITY", real(s.volatility));
    put("SHARPE_RATIO", real(s.sharpe_ratio));
    put("TOTAL_FEE", money(s.total_fee));
    put("TOTAL_TRADE_TAX", money(s.total_trade_tax));
    put("TOTAL_SLIPPAGE", money(s.total_slippage));
    put("TOTAL_COST", money(s.total_cost));
    // a portfolio's trades are its stocks': "TOTAL" has no trade statistics
    if (!total) {
        put("WINNING_TRADE_COUNT", nb::int_(s.winning_trade_count));
        put("LOSING_TRADE_COUNT", nb::int_(s.losing_trade_count));
        put("WIN_RATE", s.win_rate ? nb::object(real(*s.win_rate)) : nb::object(nb::int_(0)));
        put("WINNING_PL_SUM", money(s.winning_pl_sum));
        put("LOSING_PL_SUM", money(s.losing_pl_sum));
        put("WINNING_PL_AVG", real(s.winning_pl_avg));
        put("LOSING_PL_AVG", real(s.losing_pl_avg));
    }
    put("MAXDRAWDOWN", money(s.max_drawdown));
    put("MAXDRAWDOWN_DATE", date_of(s.max_drawdown_row));
    // dates, whole numbers, reals and texts side by side
    return call.global("pd").attr("Series")(stats, nb::arg("dtype") = "object");
}

nb::object backtest_stats_stock_daily(Call &call) {
    auto [df_result, days_in_year] = call.args<2>();
    const double days_per_year = PyLong_AsDouble(days_in_year.ptr());
    if (PyErr_Occurred()) throw nb::python_error();

    const bool total = is_total_table(df_result);
    const std::size_t n = nb::len(df_result);
    nb::object index = df_result.attr("index");
    const backtest::LabelledRows rows{labelled_row(index, 0), labelled_row(index, n - 1)};

    // Whole numbers as the engine writes them; reals only when some column
    // holds them (then every amount is computed, and reported, as a real).
    std::array<nb::object, AMOUNT_COLUMN_COUNT> series;
    bool whole_numbers = true;
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        series[i] = df_result[AMOUNT_COLUMNS<std::int64_t>[i].first];
        const char kind = tables::kind_of(series[i]);
        whole_numbers = whole_numbers && (kind == 'i' || kind == 'u');
    }
    return whole_numbers ? statistics_series<std::int64_t>(call, df_result, total, series, rows, days_per_year)
                         : statistics_series<double>(call, df_result, total, series, rows, days_per_year);
}

// ---------------------------------------------------------------- chart

const char *const BLACK = "#000000";
const char *const RED = "#DC143C";   // buys, gains, highs
const char *const BLUE = "#00008B";  // sells, losses, drawdowns

// Five panels for a stock, the last three of them for "TOTAL".
struct ChartShape {
    int rows;
    std::vector<double> row_heights;
    std::vector<const char *> titles;
    int stock_value_row, real_profit_row, total_value_row;
    const char *bottom_x_axis;  // every trace is moved to it: one hover line through all panels
};

const ChartShape STOCK_CHART{5, {0.2, 0.1, 0.2, 0.2, 0.3}, {"가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"},
                             3, 4, 5, "x5"};
const ChartShape TOTAL_CHART{3, {0.3, 0.3, 0.4}, {"잔고가치", "실현손익", "총자산가치"}, 1, 2, 3, "x3"};

// A dictionary of plotly properties.
nb::dict props(std::initializer_list<std::pair<const char *, nb::object>> items) {
    nb::dict dict;
    for (const auto &[key, value] : items) dict[key] = value;
    return dict;
}

// The list [items...]; frame::list_of(x), by contrast, is list(x).
template <typename... Items>
nb::list list_with(Items &&...items) {
    nb::list list;
    (list.append(nb::cast(std::forward<Items>(items))), ...);
    return list;
}

nb::dict white_outline() { return props({{"color", nb::cast("white")}, {"width", nb::cast(1)}}); }

nb::dict step_line(const char *color) { return props({{"shape", nb::cast("hv")}, {"color", nb::cast(color)}}); }

nb::dict layout_properties(bool total, nb::handle title, nb::handle height, nb::handle width) {
    nb::dict layout = props({
        {"title", props({{"text", nb::borrow(title)}, {"x", nb::cast(0.5)}, {"y", nb::cast(0.98)}})},
        {"height", nb::borrow(height)},
        {"width", nb::borrow(width)},
        {"margin", props({{"t", nb::cast(80)}, {"l", nb::cast(25)}, {"r", nb::cast(25)}, {"b", nb::cast(25)}})},
        {"showlegend", nb::cast(false)},
        {"hovermode", nb::cast("x unified")},
        {"uniformtext", props({{"minsize", nb::cast(12)}, {"mode", nb::cast("show")}})},
        {"xaxis", props({{"showticklabels", nb::cast(false)}})},
    });
    layout[total ? "xaxis3" : "xaxis5"] = props({{"showticklabels", nb::cast(true)},
                                                 {"tickformat", nb::cast("%Y-%m-%d")},
                                                 {"hoverformat", nb::cast("%Y-%m-%d")}});
    auto grouped = [] { return props({{"tickformat", nb::cast(",d")}}); };
    layout["yaxis"] = grouped();
    // the quantity panel of a stock: a tick at every whole share
    layout["yaxis2"] = total ? grouped() : props({{"dtick", nb::cast("L1")}});
    layout["yaxis3"] = grouped();
    if (!total) {
        layout["yaxis4"] = grouped();
        layout["yaxis5"] = grouped();
    }
    return layout;
}

// The buy (or sell) markers of the price panel, at the fill prices.
nb::object trade_markers(nb::handle go, nb::handle df, nb::handle rows, const char *name, const char *symbol,
                         const char *color) {
    nb::object trades = df.attr("loc")[rows];
    return go.attr("Scatter")(nb::arg("name") = name, nb::arg("x") = trades["DATE"],
                              nb::arg("y") = trades["TRADE_PRICE"], nb::arg("mode") = "markers",
                              nb::arg("marker") = props({{"symbol", nb::cast(symbol)},
                                                         {"color", nb::cast(color)},
                                                         {"size", nb::cast(12)},
                                                         {"line", white_outline()}}));
}

nb::object backtest_plot_stock_daily(Call &call) {
    auto [df_result, title_given, height, width] = call.args<4>();
    nb::object symbol = nb::str(df_result["SYMBOL"][nb::int_(0)]);
    nb::object dates = df_result["DATE"].attr("dt").attr("strftime")("%Y-%m-%d");
    nb::object title = nb::borrow(title_given);
    if (title.is_none())
        title = format("백테스트 결과: {}, {}~{}", symbol, dates.attr("iloc")[nb::int_(0)],
                       dates.attr("iloc")[nb::int_(-1)]);
    if (!height.is_none() && height <= nb::int_(0)) raise(PyExc_ValueError, "height: 양수가 아님");
    if (!width.is_none() && width <= nb::int_(0)) raise(PyExc_ValueError, "width: 양수가 아님");

    const bool total = is_total_table(df_result);
    const ChartShape &shape = total ? TOTAL_CHART : STOCK_CHART;
    nb::object go = call.global("go");
    nb::object fig = call.global("make_subplots")(
        nb::arg("rows") = shape.rows, nb::arg("cols") = 1, nb::arg("shared_xaxes") = true,
        nb::arg("vertical_spacing") = 0.05, nb::arg("row_heights") = shape.row_heights,
        nb::arg("subplot_titles") = shape.titles);
    fig.attr("update_layout")(go.attr("Layout")(layout_properties(total, title, height, width)));
    auto add = [&](nb::handle trace, int row) {
        fig.attr("add_trace")(trace, nb::arg("row") = row, nb::arg("col") = 1);
    };

    nb::object date = df_result["DATE"];
    if (!total) {
        nb::object qty = df_result["QTY"];
        add(go.attr("Scatter")(nb::arg("name") = "가격", nb::arg("x") = date, nb::arg("y") = df_result["PRICE"],
                               nb::arg("mode") = "lines", nb::arg("marker") = props({{"color", nb::cast(BLACK)}})),
            1);
        add(trade_markers(go, df_result, qty.attr("gt")(0), "매수", "triangle-up", RED), 1);
        add(trade_markers(go, df_result, qty.attr("lt")(0), "매도", "triangle-down", BLUE), 1);
        add(go.attr("Scatter")(nb::arg("name") = "잔고수량", nb::arg("x") = date, nb::arg("y") = df_result["POSITION"],
                               nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK),
                               nb::arg("fill") = "tozeroy", nb::arg("fillcolor") = "lightgray"),
            2);
    }
    // no line on the days nothing is held
    nb::object held_value = df_result["STOCK_VALUE"].attr("where")(df_result["POSITION"].attr("ne")(0));
    add(go.attr("Scatter")(nb::arg("name") = "잔고가치", nb::arg("x") = date, nb::arg("y") = held_value,
                           nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK)),
        shape.stock_value_row);

    // amounts in the host's "," format (1,234 and -1,234); no text on a bar of 0
    nb::object real_profit = df_result["REAL_PROFIT"];
    nb::object bar_texts = real_profit.attr("map")(nb::str("{:,}").attr("format")).attr("where")(
        real_profit.attr("ne")(0), "");
    nb::object bar_colors = call.global("np").attr("where")(real_profit.attr("gt")(0), RED, BLUE);
    add(go.attr("Bar")(nb::arg("name") = "실현손익", nb::arg("x") = date, nb::arg("y") = real_profit,
                       nb::arg("text") = bar_texts.attr("tolist")(), nb::arg("textposition") = "outside",
                       nb::arg("width") = 432000000,  // five days, in milliseconds of the date axis
                       nb::arg("marker") = props({{"color", bar_colors.attr("tolist")()}}),
                       nb::arg("cliponaxis") = false),
        shape.real_profit_row);

    add(go.attr("Scatter")(nb::arg("name") = "총자산가치", nb::arg("x") = date, nb::arg("y") = df_result["TOTAL_VALUE"],
                           nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK)),
        shape.total_value_row);
    nb::dict watermark_line = step_line(RED);
    watermark_line["dash"] = "dash";
    add(go.attr("Scatter")(nb::arg("name") = "최고자산가치", nb::arg("x") = date,
                           nb::arg("y") = df_result["HIGHWATERMARK"], nb::arg("mode") = "lines",
                           nb::arg("line") = watermark_line),
        shape.total_value_row);

    nb::object stats = call.global("backtest_stats_stock_daily")(df_result);
    nb::object profit = stats["PROFIT"];
    nb::object init_cash = stats["INIT_CASH"];
    // the final result as a bar from the initial cash to where the run ended;
    // a profit of exactly 0 is labelled a gain but drawn in the loss colour
    const bool gain = nb::int_(0) < profit;
    const bool no_loss = nb::int_(0) <= profit;
    add(go.attr("Bar")(nb::arg("name") = "최종손익", nb::arg("x") = list_with(stats["END_DATE"]),
                       nb::arg("y") = list_with(profit), nb::arg("base") = list_with(init_cash),
                       nb::arg("width") = 864000000,  // ten days
                       nb::arg("marker") = props({{"color", list_with(gain ? RED : BLUE)}}),
                       nb::arg("text") = list_with(
                           format(no_loss ? "최종수익: {:,}" : "최종손실: {:,}", profit)),
                       nb::arg("textposition") = "outside", nb::arg("cliponaxis") = false),
        shape.total_value_row);

    // the highest value, and the largest drawdown hung below it on its own date
    nb::object max_value = stats["MAX_VALUE"];
    nb::object max_drawdown = stats["MAXDRAWDOWN"];
    add(go.attr("Scatter")(
            nb::arg("name") = "", nb::arg("x") = list_with(stats["MAX_VALUE_DATE"], stats["MAXDRAWDOWN_DATE"]),
            nb::arg("y") = list_with(max_value, max_value + max_drawdown), nb::arg("mode") = "markers+text",
            nb::arg("marker") = props({{"symbol", list_with("triangle-up", "triangle-down")},
                                       {"color", list_with(RED, BLUE)},
                                       {"size", nb::cast(12)},
                                       {"line", white_outline()}}),
            nb::arg("text") = list_with(format("최고자산가치: {:,}", max_value), format("MDD: {:,}", max_drawdown)),
            nb::arg("textposition") = list_with("top center", "bottom center"), nb::arg("cliponaxis") = false),
        shape.total_value_row);

    fig.attr("update_traces")(nb::arg("xaxis") = shape.bottom_x_axis);
    return call.global("_modify_fig_config")(fig);
}

// ---------------------------------------------------------------- documentation and descriptions

const std::string BACKTEST_STATS_STOCK_DAILY_DOC =
    "백테스트 결과 데이터프레임의 통계를 계산하는 함수\n\n"
    "종목 하나의 결과(포트폴리오의 종목별 결과 포함) 또는 포트폴리오의 \"TOTAL\" 결과를 받는다.\n"
    "\"TOTAL\" 결과에는 매매 통계(WINNING_TRADE_COUNT ~ LOSING_PL_AVG)가 없다.\n"
    "계산할 수 없는 날짜는 빈 문자열, 비율은 nan 또는 inf 가 될 수 있다.\n\n"
    ":param pd.DataFrame df_result: 백테스트 결과 데이터프레임\n"
    ":param int days_in_year: 연환산에 쓰는 1년의 거래일 수. 디폴트는 252\n"
    ":return pd.Series: 통계. 키는 아래의 표 참조\n\n"
    "| 키 | 의미 |\n"
    "|---|---|\n"
    "| START_DATE | 시작일 |\n"
    "| END_DATE | 종료일 |\n"
    "| DAYS | 거래일 수 |\n"
    "| START_PRICE | 시작일 가격 |\n"
    "| END_PRICE | 종료일 가격 |\n"
    "| BENCHMARK_RETURN | 가격 수익률 (보유 전략) |\n"
    "| INIT_CASH | 초기 현금 |\n"
    "| START_VALUE | 시작 자산가치 |\n"
    "| END_VALUE | 종료 자산가치 |\n"
    "| MAX_VALUE | 최고 자산가치 |\n"
    "| MAX_VALUE_DATE | 최고 자산가치 날짜 |\n"
    "| MIN_VALUE | 최저 자산가치 |\n"
    "| MIN_VALUE_DATE | 최저 자산가치 날짜 |\n"
    "| PROFIT | 손익 |\n"
    "| TOTAL_RETURN | 수익률. 초기 현금이 0이면 하루 최대 현금 유출액 대비 |\n"
    "| ANNUALIZED_RETURN | 연환산 수익률 (단리) |\n"
    "| VOLATILITY | 연환산 변동성 (일간 자산가치 수익률의 표본 표준편차) |\n"
    "| SHARPE_RATIO | 샤프 비율 (무위험 수익률 0) |\n"
    "| TOTAL_FEE | 수수료 합계 |\n"
    "| TOTAL_TRADE_TAX | 거래세 합계 |\n"
    "| TOTAL_SLIPPAGE | 슬리피지 합계 |\n"
    "| TOTAL_COST | 거래비용 합계 |\n"
    "| WINNING_TRADE_COUNT | 이익 매도 횟수 |\n"
    "| LOSING_TRADE_COUNT | 손실(손익 0 포함) 매도 횟수 |\n"
    "| WIN_RATE | 승률. 매도가 없으면 0 |\n"
    "| WINNING_PL_SUM | 이익 매도 실현손익 합계 |\n"
    "| LOSING_PL_SUM | 손실 매도 실현손익 합계 |\n"
    "| WINNING_PL_AVG | 이익 매도 실현손익 평균 |\n"
    "| LOSING_PL_AVG | 손실 매도 실현손익 평균 |\n"
    "| MAXDRAWDOWN | 최대 낙폭 (음수 금액) |\n"
    "| MAXDRAWDOWN_DATE | 최대 낙폭 날짜 |\n";

const std::string BACKTEST_PLOT_STOCK_DAILY_DOC =
    "백테스트 결과 데이터프레임을 plotly 차트로 그리는 함수\n\n"
    "종목의 결과는 가격(매수·매도 표시), 잔고수량, 잔고가치, 실현손익, 총자산가치의 다섯 패널,\n"
    "포트폴리오의 \"TOTAL\" 결과는 잔고가치, 실현손익, 총자산가치의 세 패널로 그린다.\n"
    "총자산가치 패널에는 최고자산가치, 최종손익 막대, 최고자산가치와 최대 낙폭(MDD) 표시가 함께 있다.\n\n"
    ":param pd.DataFrame df_result: 백테스트 결과 데이터프레임\n"
    ":param str | None title: 차트 제목. 생략하면 \"백테스트 결과: 종목코드, 시작일~종료일\"\n"
    ":param int | None height: 차트 높이(픽셀, 양수). 디폴트는 800\n"
    ":param int | None width: 차트 너비(픽셀, 양수). 생략하면 plotly 기본값\n"
    ":return go.Figure: 차트\n\n"
    ">>> fig = tl.backtest_plot_stock_daily(df_result)\n"
    ">>> fig.write_html(\"backtest.html\")\n";

const Spec backtest_plot_stock_daily_spec{
    .name = "backtest_plot_stock_daily",
    .params = {{"df_result", "pd.DataFrame"},
               {"title", "Optional[str]", Type::Str, none_default},
               {"height", "Optional[int]", Type::Int, int_default(800), true},
               {"width", "Optional[int]", Type::Int, none_default}},
    .returns = "go.Figure",
    .doc = BACKTEST_PLOT_STOCK_DAILY_DOC,
    .body = backtest_plot_stock_daily,
};

const Spec backtest_stats_stock_daily_spec{
    .name = "backtest_stats_stock_daily",
    .params = {{"df_result", "pd.DataFrame"}, {"days_in_year", "int", Type::Int, int_default(252)}},
    .returns = "pd.Series",
    .doc = BACKTEST_STATS_STOCK_DAILY_DOC,
    .body = frame::host_errors<backtest_stats_stock_daily>,
};

}  // namespace

NB_MODULE(refem, m) {
    Module module(m);
    module.doc("단일 종목 일별 백테스트, 백테스트 결과의 통계와 차트")
        .all({"backtest_stock_daily", "backtest_update_stock_daily", "backtest_plot_stock_daily",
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
        .from("tulvan.types", {"DATE_IN", "TulvanInvalidSymbol", "TulvanNotAllowLoan", "TulvanNotAllowShort",
                               "TulvanUpperLimit", "TulvanLowerLimit"})
        .from("tulvan.utils", {"ticksize"})
        .from("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"})
        .from("plotly.subplots", {"make_subplots"});
    frame::star_import(module, "tulvan.analysis.stock.backtest.const");
    frame::star_import(module, "tulvan.analysis.stock.backtest.dugem");
    module.from("tulvan.analysis.stock.backtest.log", {"get_logger"})
        .from("tulvan.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"})
        .import("urllib3");
    // as the package always has: no warnings from the HTTP library once the backtests load
    module.global("urllib3").attr("disable_warnings")();

    // the cost defaults are const's values as they stand now
    frame::bind_cost_defaults(module, {&backtest_update_stock_daily_spec, &backtest_stock_daily_spec});
    module.def({&_backtest_update_stock_daily_spec, &backtest_update_stock_daily_spec, &backtest_stock_daily_spec,
                &backtest_plot_stock_daily_spec, &backtest_stats_stock_daily_spec});
}
