// backtest_stock_daily: the whole-period run of one stock, from an order table
// or an order function.

#include "refem.hpp"

#include "tulvan_backtest/schedule.hpp"
#include "tulvan_backtest_host/order_forms.hpp"
#include "tulvan_backtest_host/stock_run.hpp"
#include "tulvan_backtest_host/trading_days.hpp"
#include "tulvan_native/docs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tulvan::refem {

namespace {

// A whole-period run's tables from one update to the next, in one of two
// kinds: in the stock's run (which holds the tables it handed out), while the
// run does its updates' work in C++ itself (see StockUpdate); or the very tables
// an update by name returned (a caller put another in its place), or those
// the run handed out and someone changed.
class RunState {
public:
    RunState(const host::ModuleNames &names, host::StockRun &run, nb::handle symbol, const host::RunSettings &with)
        : names_(names), run_(run), symbol_(symbol), with_(with) {}

    // The tables as the next update receives them.
    std::pair<nb::object, nb::object> current() {
        if (const Tables *tables = std::get_if<Tables>(&held_)) return {tables->df_result, tables->df_position};
        return {run_.result_table(), run_.position_table()};
    }

    // After current() was handed to someone: the run goes on from what that
    // someone left in the tables (an order function may change them).
    void take_back() {
        if (!std::holds_alternative<InRun>(held_)) return;
        if (run_.handed_result().is_valid() && !run_.handed_stand())
            held_ = Tables{nb::borrow(run_.handed_result()), nb::borrow(run_.handed_position())};
    }

    // One update on the day `ns` (a time stamp of the calendar); an error it
    // raises names the stock and the day.
    void update(std::int64_t ns, nb::handle order, bool trade_close) {
        host::noted(names_.call().name(), host::stock_day_note(symbol_, dates::day_of(ns)), [&] {
            update_on(ns, order, trade_close);
        });
    }

private:
    struct InRun {};
    struct Tables {
        nb::object df_result, df_position;
    };

    void update_on(std::int64_t ns, nb::handle order, bool trade_close) {
        if (host::StockUpdate::of(names_).holding() == host::Holding::InCpp) {
            if (const Tables *tables = std::get_if<Tables>(&held_)) {
                // asked for as the update asks (it must be an int); the run goes on from the table's own cash
                host::table_init_cash(names_, tables->df_result);
                run_.take_over(tables->df_result, tables->df_position);
                held_ = InRun{};
            }
            run_.update(dates::day_of(ns), host::exact_int(order), trade_close);
            return;
        }
        auto [df_result, df_position] = current();
        const nb::object date = names_(host::RunName::pd).attr("Timestamp")(host::int_object(ns));
        auto [result, position] = host::update_by_name(names_(host::RunName::backtest_update_stock_daily),
                                                       {.symbol = symbol_,
                                                        .order = order,
                                                        .date = date,
                                                        .df_result = df_result,
                                                        .df_position = df_position,
                                                        .init_cash = with_.init_cash,
                                                        .trade_close = trade_close,
                                                        .allow_loan = with_.allow_loan},
                                                       with_);
        held_ = Tables{std::move(result), std::move(position)};
    }

    host::ModuleNames names_;
    host::StockRun &run_;
    nb::handle symbol_;
    const host::RunSettings &with_;
    std::variant<InRun, Tables> held_;
};

// A run's orders, day by day: what its two forms differ in. Each reads its
// calendar (the stock's trading days in the period, ascending) as it is made.
class Orders {
public:
    virtual ~Orders() = default;

    const std::vector<std::int64_t> &calendar() const { return calendar_; }

    // The order of the calendar's day `d`, or none when that day is not run;
    // `state`, the run's tables as the days before left them.
    virtual std::optional<nb::object> on(std::size_t d, RunState &state) = 0;

protected:
    std::vector<std::int64_t> calendar_;
};

// An order table: the first trading day, every day with an order and the last
// day each run one update, which fills in the days between. An order of a
// quantity dated in the period asked for but before or after its trading days
// is reported before they run.
class TableOrders final : public Orders {
public:
    TableOrders(const host::ModuleNames &names, nb::handle symbol, nb::handle logger, nb::handle order,
                nb::object start_date, nb::object end_date) {
        const host::OrderTable table = host::read_order_table(names, order, host::OrderTableOf::Stock);
        host::fill_period(table, start_date, end_date);
        calendar_ = host::run_calendar(names, symbol, start_date, end_date).stamps;
        backtest::OrderDays joined = backtest::order_days(calendar_, table.dates, table.quantities);
        // "날자" as callers match it, word for word
        if (!joined.off_calendar.empty())
            host::raise_noted(
                PyExc_Exception, "주문 데이터프레임에 주문 불가능 날자 포함", host::days_note(joined.off_calendar));
        std::vector<host::UnappliedOrder> unapplied;
        for (const backtest::DatedOrder &dropped : joined.dropped)
            unapplied.push_back({dropped.date, nb::borrow(symbol)});
        host::report_unapplied(names, logger, start_date, end_date, unapplied);
        days_ = std::move(joined.days);
    }

    std::optional<nb::object> on(std::size_t d, RunState &) override {
        if (next_ == days_.size() || days_[next_].date != calendar_[d]) return std::nullopt;
        return host::int_object(days_[next_++].order);
    }

private:
    std::vector<backtest::DatedOrder> days_;  // the days run, in calendar order
    std::size_t next_ = 0;
};

// An order function: each trading day it names the day's order. It is handed
// the run's own tables, which the day's update then receives: the run goes on
// from whatever the function left in them.
class FunctionOrders final : public Orders {
public:
    FunctionOrders(const host::ModuleNames &names, nb::handle symbol, nb::handle logger, nb::handle order,
                   nb::handle start_date, nb::handle end_date)
        : names_(names), symbol_(symbol), logger_(logger), order_(order) {
        static constexpr const char *NAMES[] = {"symbol", "date", "df_result", "df_position", "logger"};
        static constexpr const char *NAME_ERRORS[] = {"order 함수의 첫번째 인수이름이 symbol 아님",
                                                      "order 함수의 두번째 인수이름이 date 아님",
                                                      "order 함수의 세번째 인수이름이 df_result 아님",
                                                      "order 함수의 네번째 인수이름이 df_position 아님",
                                                      "order 함수의 다섯번째 인수이름이 logger 아님"};
        host::check_parameter_names(names, order, NAMES, NAME_ERRORS, "order 함수의 인수개수가 5 미만");
        const host::FunctionPeriod period = host::function_period(names, start_date, end_date);
        calendar_ = host::run_calendar(names, symbol, period.start, period.end).stamps;
        host::correct_end(calendar_, period.end_day, logger);
    }

    std::optional<nb::object> on(std::size_t d, RunState &state) override {
        const std::int64_t day = dates::day_of(calendar_[d]);
        auto [df_result, df_position] = state.current();
        nb::object asked = order_(symbol_, host::date_of_day(names_, day), df_result, df_position, logger_);
        // the update's own argument test, whichever update takes the order; its error names the stock and the
        // day, as every error of a run day does
        host::noted(names_.call().name(), host::stock_day_note(symbol_, day), [&] {
            check_argument(names_.package_own(host::RunName::backtest_update_stock_daily), "order", asked);
        });
        state.take_back();
        return asked;
    }

private:
    host::ModuleNames names_;
    nb::handle symbol_, logger_, order_;
};

// The run: each calendar day its orders run, the last one closing the holding when asked to.
std::pair<nb::object, nb::object> run_period(RunState &state, Orders &orders, bool close_on_end) {
    const std::vector<std::int64_t> &calendar = orders.calendar();
    for (std::size_t d = 0; d < calendar.size(); ++d)
        if (std::optional<nb::object> order = orders.on(d, state))
            state.update(calendar[d], *order, close_on_end && d + 1 == calendar.size());
    return state.current();
}

// The documentation around the parameter lines.
constexpr char RUN_DOC_HEAD[] =
    "단일 주식의 일간기준 백테스트 수행\n"
    "\n"
    "- 일간 종가정보 기반\n"
    "- 하루에 한 번, 종가 기준으로 체결\n"
    "- 매수와 매도를 당일에 같이 하는 것은 불가능\n"
    "- 실현손익은 선입선출(FIFO: First-In-First-Out)방식으로 계산\n"
    "\n";

const std::string RUN_DOC_TAIL =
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
    tulvan::column_doc(host::RESULT_TABLE) +
    "\n"
    "- 포지션 데이터프레임\n"
    "\n" +
    tulvan::column_doc(host::POSITION_TABLE) +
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
    // clang-format off: the arguments in their order
    auto [symbol, order, start_date, end_date, init_cash, close_on_end, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, return_position, use_notadj, logger, logname,
          logpath, loglevel, return_logger] = call.args<18>();
    // clang-format on
    const host::ModuleNames names(call);
    nb::object log = host::run_logger(names, logger, logname, logpath, loglevel);
    const bool with_position = is_true(return_position), with_logger = is_true(return_logger);
    if (!contains(names(host::RunName::_get_stock_symbols)(), symbol)) {
        host::report(names, log, backtest::undated_report(backtest::Refusal::InvalidSymbol, host::code_text(symbol)));
        if (!with_position && !with_logger) return nb::none();
        return host::run_result(nb::none(), nb::none(), log, with_position, with_logger);
    }
    const backtest::Costs costs =
        host::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    host::check_run_values(
        host::exact_int(init_cash), costs.broker_fee_percent, costs.exchange_fee_percent, costs.trade_tax_percent);

    host::StockRun run(names,
                       symbol,
                       log,
                       {.costs = costs,
                        .allow_loan = is_true(allow_loan),
                        .use_notadj = is_true(use_notadj),
                        .init_cash = host::exact_int(init_cash)});
    // from no rows and no lots, written in the column types of the empty tables
    run.start(host::table_types_of(names(host::RunName::EMPTY_DF_RESULT), host::RESULT_TABLE),
              host::table_types_of(names(host::RunName::EMPTY_DF_POSITION), host::POSITION_TABLE));
    const host::RunSettings with = host::RunSettings::of(call, log);
    RunState state(names, run, symbol, with);
    std::unique_ptr<Orders> orders;
    if (host::order_form(names, order) == host::OrderForm::Table)
        orders = std::make_unique<TableOrders>(names, symbol, log, order, nb::borrow(start_date), nb::borrow(end_date));
    else
        orders = std::make_unique<FunctionOrders>(names, symbol, log, order, start_date, end_date);
    auto [df_result, df_position] = run_period(state, *orders, is_true(close_on_end));
    return host::run_result(df_result, df_position, log, with_position, with_logger);
}

}  // namespace

Spec backtest_stock_daily_spec(const host::CostDefaults &cost_defaults) {
    return with_param_doc(
        {
            .name = "backtest_stock_daily",
            .params = host::params({
                host::Params{
                    SYMBOL_PARAM,
                    {.name = "order",
                     .annotation = "Union[pd.DataFrame, StockOrderFunction]",
                     .doc = "주문정보. 주문 데이터프레임 또는 주문 함수",
                     .doc_type = "Union[pd.DataFrame, Callable]"},
                },
                host::PERIOD_PARAMS,
                host::Params{
                    {.name = "close_on_end",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 마지막 거래일에 보유수량 전부 매도",
                     .doc_states_default = true},
                    ALLOW_LOAN_PARAM,
                },
                host::cost_params(cost_defaults),
                host::Params{
                    {.name = "return_position",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 포지션 데이터프레임도 반환",
                     .doc_states_default = true},
                    host::USE_NOTADJ_PARAM,
                },
                host::LOGGER_PARAMS,
            }),
            // None in place of each table for a code outside the stock-code list
            .returns = "Union[Optional[pd.DataFrame], tuple[Optional[pd.DataFrame], Optional[pd.DataFrame]], "
                       "tuple[Optional[pd.DataFrame], logging.Logger], "
                       "tuple[Optional[pd.DataFrame], Optional[pd.DataFrame], logging.Logger]]",
            .body = run_body,
        },
        RUN_DOC_HEAD,
        RUN_DOC_TAIL);
}

}  // namespace tulvan::refem
