// tulvan.analysis.stock.backtest.refem: the single-stock backtest engine.
//
// A run of one stock is carried in two tables the caller owns: the result
// table (one row per simulated trading day) and the position table (the open
// buy lots). The arithmetic of a day lives in the core (tulvan_backtest);
// the functions here read the tables once, let the core run the days, tell
// the host what happened (warnings, log lines) in order, and build each table
// once.

#include "frame.hpp"
#include "tables.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/schedule.hpp"
#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

namespace nb = nanobind;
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
    const backtest::Costs costs = frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    // the tables come back in the column types they were given
    nb::dict result_types = tables::column_types(df_result), position_types = tables::column_types(df_position);
    backtest::Book book{tables::read_account(df_result), tables::read_lots(df_position)};
    const backtest::DayOrder day{frame::time_stamp(call, date_dt), tables::exact_int(order), tables::exact_int(price),
                                 is_true(trade_close), is_true(allow_loan)};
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


// ================================================================ engine: the run of one stock

// One stock's run between reading its tables and building them again: the
// core's book, the latest simulated day and the rows written since. Each
// update() is what one call of backtest_update_stock_daily does after it has
// its tables: the date test, the stock-code test, one price request and the
// days since the latest one.
class StockRun {
public:
    StockRun(const Call &call, nb::handle symbol, nb::handle logger, const backtest::Costs &costs, bool allow_loan,
             bool use_notadj, std::int64_t init_cash)
        : call_(call), symbol_(symbol), text_(frame::text(symbol)), logger_(logger), costs_(costs),
          allow_loan_(allow_loan), use_notadj_(use_notadj), init_cash_(init_cash), events_(call, logger) {}

    // Continues the run of these tables.
    void resume(nb::handle df_result, nb::handle df_position) {
        df_result_ = nb::borrow(df_result);
        df_position_ = nb::borrow(df_position);
        result_types_ = tables::column_types(df_result);
        position_types_ = tables::column_types(df_position);
        book_ = {tables::read_account(df_result), tables::read_lots(df_position)};
        if (tables::row_count(df_result) > 0) last_day_ = tables::read_last_day(df_result);
    }

    // Simulates the trading days after the latest one up to `target_day`, the
    // order on that day; false (and reported) for a code outside the list.
    bool update(std::int64_t target_day, std::int64_t order, bool trade_close) {
        if (last_day_ && *last_day_ >= target_day) raise(PyExc_ValueError, "date 값이 과거임");
        if (!contains(call_.global("_get_stock_symbols")(), symbol_)) {
            frame::report(call_, logger_, backtest::dated_report(backtest::Refusal::InvalidSymbol, text_, target_day));
            return false;
        }
        nb::object df_close = call_.global("daily_stock")(symbol_, frame::date_of_day(call_, last_day_.value_or(target_day)),
                                                         frame::date_of_day(call_, target_day));
        const auto days = tables::read_price_days(df_close, last_day_, use_notadj_);
        if (days.empty()) raise(PyExc_ValueError, "해당 날짜의 주식 가격이 존재하지 않음");
        backtest::run_update(book_, days, {target_day, order, trade_close, allow_loan_, init_cash_}, costs_, text_,
                             events_, rows_);
        last_day_ = backtest::day_of(rows_.back().date);
        return true;
    }

    // The tables now: those the run resumed, with what it wrote since, in their column types.
    nb::object result_table() const { return tables::write_result(df_result_, rows_, symbol_, result_types_); }
    nb::object position_table() const {
        return tables::write_position(book_.lots, df_position_, symbol_, position_types_);
    }

    nb::handle logger() const { return logger_; }

private:
    const Call &call_;
    nb::handle symbol_;
    std::string text_;
    nb::handle logger_;
    backtest::Costs costs_;
    bool allow_loan_, use_notadj_;
    std::int64_t init_cash_;
    frame::HostEvents events_;
    nb::object df_result_, df_position_;
    nb::dict result_types_, position_types_;
    backtest::Book book_;
    std::optional<std::int64_t> last_day_;
    std::vector<backtest::Row> rows_;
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
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"005930\", -1, \"2023-01-05\", df_result, df_position)\n";

nb::object update_body(Call &call) {
    auto [symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<18>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    const std::int64_t target_day = frame::day_of_date(call.global("_date2dt")(date));

    nb::object result = df_result.is_none() ? call.global("EMPTY_DF_RESULT").attr("copy")() : nb::borrow(df_result);
    std::int64_t cash = tables::exact_int(init_cash);
    if (!df_result.is_none() && tables::row_count(result) > 0) {
        nb::object derived = call.global("calc_init_cash_from_df_result")(result);
        if (!PyLong_CheckExact(derived.ptr())) frame::raise_expected_int(derived);
        cash = tables::exact_int(derived);
    }
    nb::object position = df_position.is_none() ? call.global("EMPTY_DF_POSITION").attr("copy")()
                                                 : nb::borrow(df_position);

    StockRun run(call, symbol, log,
                 frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick),
                 is_true(allow_loan), is_true(use_notadj), cash);
    run.resume(result, position);
    nb::object pair;
    if (run.update(target_day, tables::exact_int(order), is_true(trade_close))) {
        pair = nb::make_tuple(run.result_table(), run.position_table());
    } else {
        // a code outside the list: copies of what was given, None staying None
        nb::object copy = call.global("copy");
        pair = nb::make_tuple(copy(result), df_position.is_none() ? nb::none() : copy(df_position));
    }
    if (is_true(return_logger)) return nb::make_tuple(pair[0], pair[1], log);
    return pair;
}

Spec backtest_update_stock_daily_spec{
    .name = "backtest_update_stock_daily",
    .params =
        {
            {"symbol", "str", Type::Str},
            {"order", "int", Type::Int, int_default(0)},
            {"date", "DATE_IN", Type::Any, none_default},
            {"df_result", "Optional[pd.DataFrame]", Type::Any, none_default},
            {"df_position", "Optional[pd.DataFrame]", Type::Any, none_default},
            {"init_cash", "int", Type::Int, int_default(0)},
            {"trade_close", "bool", Type::Any, false_default},
            {"allow_loan", "bool", Type::Any, false_default},
            {"broker_fee_percent", "float", Type::Real},
            {"exchange_fee_percent", "float", Type::Real},
            {"trade_tax_percent", "float", Type::Real},
            {"slippage_tick", "int", Type::Int},
            {"use_notadj", "bool", Type::Any, false_default},
            {"logger", "Optional[logging.Logger]", Type::Any, none_default},
            {"logname", "Optional[str]", Type::Str, none_default},
            {"logpath", "Optional[str]", Type::Str, none_default},
            {"loglevel", "Optional[int]", Type::Int, none_default},
            {"return_logger", "Optional[bool]", Type::Any, false_default},
        },
    .returns = "tuple[pd.DataFrame, pd.DataFrame] | tuple[pd.DataFrame, pd.DataFrame, logging.Logger]",
    .doc = UPDATE_DOC,
    .body = frame::host_errors<update_body>,
};

// ================================================================ engine: whole-period run

// The shape of a run's result: the result table, then the position table and
// the logger when asked for; None in place of each table for an unknown code.
nb::object run_result(nb::handle result, nb::handle position, nb::handle logger, bool return_position,
                      bool return_logger) {
    if (return_position && return_logger) return nb::make_tuple(result, position, logger);
    if (return_position) return nb::make_tuple(result, position);
    if (return_logger) return nb::make_tuple(result, logger);
    return nb::borrow(result);
}

bool has_column(nb::handle df, const char *name) { return contains(df.attr("columns"), nb::str(name)); }

// The order-table run: the first trading day, every day with an order and the
// last day each call one update, which fills in the days between.
void run_order_table(const Call &call, StockRun &run, nb::handle symbol, nb::handle order, nb::object start_date,
                     nb::object end_date, bool close_on_end) {
    nb::object df_order = order.attr("copy")();
    if (!has_column(df_order, "DATE")) raise(PyExc_ValueError, "날짜 열 'DATE' 없음");
    if (!has_column(df_order, "ORDER")) raise(PyExc_ValueError, "수문수량 열 'ORDER' 없음");
    if (!is_true(call.global("is_integer_dtype")(df_order["ORDER"])))
        raise(PyExc_ValueError, "주문수량 열 형식이 정수가 아님");
    nb::object is_ns_dates = call.global("is_datetime64_ns_dtype");
    if (!is_true(is_ns_dates(df_order["DATE"]))) {
        try {
            set_column(df_order, "DATE", call.global("pd").attr("to_datetime")(df_order["DATE"]));
        } catch (nb::python_error &) {
            raise(PyExc_ValueError, "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님");
        }
    }
    const std::vector<std::int64_t> dates = tables::time_column(df_order["DATE"]);
    const std::vector<std::int64_t> orders = tables::whole_column(df_order["ORDER"]);
    std::vector<std::int64_t> sorted = dates;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) raise(PyExc_ValueError, "중복된 날짜가 존재");
    for (std::int64_t ns : dates)
        if (ns != backtest::NOT_A_TIME && backtest::weekday(backtest::day_of(ns)) >= 5)
            raise(PyExc_ValueError, "주말인 날짜가 존재");

    // A missing bound is the earliest or latest order date.
    const bool typed = is_true(is_ns_dates(df_order["DATE"]));
    const auto bound = [&](nb::object &date, bool first, const char *message) {
        if (!date.is_none()) return;
        if (!typed) raise(PyExc_ValueError, message);
        std::vector<std::int64_t> known;
        for (std::int64_t ns : dates)
            if (ns != backtest::NOT_A_TIME) known.push_back(ns);
        if (known.empty()) raise(PyExc_ValueError, "주문 데이터프레임에 주문이 없어 기간을 정할 수 없음");
        const std::int64_t ns = first ? *std::min_element(known.begin(), known.end())
                                      : *std::max_element(known.begin(), known.end());
        date = nb::str(backtest::compact_date(backtest::day_of(ns)).c_str());
    };
    bound(start_date, true, "start_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
    bound(end_date, false, "end_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");

    const std::vector<std::int64_t> calendar =
        tables::read_calendar(call.global("daily_stock")(symbol, start_date, end_date));
    const auto days = backtest::run_days(calendar, dates, orders);
    if (!days) raise_general("주문 데이터프레임에 주문 불가능 날자 포함");
    for (const backtest::DatedOrder &day : *days)
        run.update(backtest::day_of(day.date), day.order, close_on_end && day.date == calendar.back());
}

// The order-function run: each trading day the function names the day's order.
void run_order_function(const Call &call, StockRun &run, nb::handle symbol, nb::handle order, nb::handle start_date,
                        nb::handle end_date, bool close_on_end) {
    static constexpr const char *NAMES[] = {"symbol", "date", "df_result", "df_position", "logger"};
    static constexpr const char *NAME_ERRORS[] = {
        "order 함수의 첫번째 인수이름이 symbol 아님", "order 함수의 두번째 인수이름이 date 아님",
        "order 함수의 세번째 인수이름이 df_result 아님", "order 함수의 네번째 인수이름이 df_position 아님",
        "order 함수의 다섯번째 인수이름이 logger 아님"};
    nb::list names = frame::list_of(call.global("inspect").attr("signature")(order).attr("parameters"));
    if (nb::len(names) < 5) raise(PyExc_ValueError, "order 함수의 인수개수가 5 미만");
    for (std::size_t i = 0; i < 5; ++i)
        if (!names[i].equal(nb::str(NAMES[i]))) raise(PyExc_ValueError, NAME_ERRORS[i]);
    if (start_date.is_none() || end_date.is_none()) raise(PyExc_ValueError, "주문정보가 함수인 경우 반드시 날짜 입력");
    nb::object date2dt = call.global("_date2dt");
    nb::object start = date2dt(start_date), end = date2dt(end_date);
    std::int64_t end_day = frame::day_of_date(end);
    if (frame::day_of_date(start) > end_day) raise(PyExc_ValueError, "시작일이 종료일보다 나중");

    std::vector<std::int64_t> calendar = tables::read_calendar(call.global("daily_stock")(symbol, start, end));
    std::sort(calendar.begin(), calendar.end());
    const std::int64_t last_day = backtest::day_of(calendar.back());
    if (last_day != end_day) {
        frame::info(run.logger(), backtest::end_date_line(end_day, last_day));
        end_day = last_day;
    }
    for (std::int64_t ns : calendar) {
        const std::int64_t day = backtest::day_of(ns);
        nb::object asked =
            order(symbol, frame::date_of_day(call, day), run.result_table(), run.position_table(), run.logger());
        // the update's own argument test
        if (!PyLong_CheckExact(asked.ptr())) frame::raise_argument_type("order", "int", asked);
        run.update(day, tables::exact_int(asked), close_on_end && day == end_day);
    }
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
        return run_result(nb::none(), nb::none(), log, with_position, with_logger);
    }
    const backtest::Costs costs = frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    if (tables::exact_int(init_cash) < 0) raise(PyExc_ValueError, "초기 현금이 음수");
    if (costs.broker_fee_percent < 0) raise(PyExc_ValueError, "증권사 수수료율이 음수");
    if (costs.exchange_fee_percent < 0) raise(PyExc_ValueError, "유관기관 수수료율이 음수");
    if (costs.trade_tax_percent < 0) raise(PyExc_ValueError, "증권양도세율이 음수");

    StockRun run(call, symbol, log, costs, is_true(allow_loan), is_true(use_notadj), tables::exact_int(init_cash));
    run.resume(call.global("EMPTY_DF_RESULT").attr("copy")(), call.global("EMPTY_DF_POSITION").attr("copy")());
    if (PyObject_IsInstance(order.ptr(), call.global("pd").attr("DataFrame").ptr()) == 1)
        run_order_table(call, run, symbol, order, nb::borrow(start_date), nb::borrow(end_date), is_true(close_on_end));
    else if (PyCallable_Check(order.ptr()))
        run_order_function(call, run, symbol, order, start_date, end_date, is_true(close_on_end));
    else
        raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
    return run_result(run.result_table(), run.position_table(), log, with_position, with_logger);
}

Spec backtest_stock_daily_spec{
    .name = "backtest_stock_daily",
    .params =
        {
            {"symbol", "str", Type::Str},
            {"order",
             "Union[pd.DataFrame, Callable[[str, dt.datetime, pd.DataFrame, pd.DataFrame, logging.Logger], int]]"},
            {"start_date", "DATE_IN", Type::Any, none_default},
            {"end_date", "DATE_IN", Type::Any, none_default},
            {"init_cash", "int", Type::Int, int_default(0)},
            {"close_on_end", "bool", Type::Any, false_default},
            {"allow_loan", "bool", Type::Any, false_default},
            {"broker_fee_percent", "float", Type::Real},
            {"exchange_fee_percent", "float", Type::Real},
            {"trade_tax_percent", "float", Type::Real},
            {"slippage_tick", "int", Type::Int},
            {"return_position", "bool", Type::Any, false_default},
            {"use_notadj", "bool", Type::Any, false_default},
            {"logger", "Optional[logging.Logger]", Type::Any, none_default},
            {"logname", "Optional[str]", Type::Str, none_default},
            {"logpath", "Optional[str]", Type::Str, none_default},
            {"loglevel", "Optional[int]", Type::Int, none_default},
            {"return_logger", "Optional[bool]", Type::Any, false_default},
        },
    .returns = "Union[pd.DataFrame, tuple[pd.DataFrame, pd.DataFrame], tuple[pd.DataFrame, logging.Logger], "
               "tuple[pd.DataFrame, pd.DataFrame, logging.Logger]]",
    .doc = RUN_DOC,
    .body = frame::host_errors<run_body>,
};

}  // namespace

NB_MODULE(refem, m) {
    Module module(m);
    module.all({"backtest_stock_daily", "backtest_update_stock_daily"})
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
    // Every warning of the HTTP library is switched off for the process.
    module.global("urllib3").attr("disable_warnings")();

    // the cost defaults are const's values as they stand now
    frame::bind_cost_defaults(module, {&backtest_update_stock_daily_spec, &backtest_stock_daily_spec});
    module.def({&_backtest_update_stock_daily_spec, &backtest_update_stock_daily_spec, &backtest_stock_daily_spec});
}
