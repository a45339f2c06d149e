// backtest_stock_port_daily: a portfolio run over a period, from an order table
// or an order function.

#include "portfolio.hpp"

#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/order_forms.hpp"
#include "tulvan_backtest_host/portfolio_run.hpp"
#include "tulvan_backtest_host/restated_holdings.hpp"
#include "tulvan_backtest_host/trading_days.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/docs.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tulvan::portfolio {

namespace {

// The stock whose trading days are a portfolio run's calendar.
constexpr const char *CALENDAR_SYMBOL = "005930";

using host::RunName;

// A day's answer: the dictionaries the next day, an order function and the
// run's own days read.
constexpr host::PairAnswer DAY_ANSWER{"backtest_update_stock_port_daily",
                                      "(결과 dict, 포지션 dict)",
                                      [](nb::handle value) { return PyDict_Check(value.ptr()) != 0; }};

// Whether a run's day may be made here rather than by calling
// backtest_update_stock_port_daily by name: it is the package's own, and so is
// the _date2dt the day would read its date with.
bool day_is_own(const host::ModuleNames &names) {
    return names.is_package_own(RunName::backtest_update_stock_port_daily) && names.is_package_own(RunName::_date2dt);
}

// The single-stock update a run's day calls, read each day. The portfolio
// holds its stocks' rows and lots in C++ from day to day, skipping what the
// day and the update would ask of names whose answer it knows, where the
// update's work may be done in C++ (see StockUpdate) and "TOTAL"'s initial
// cash and the empty tables are the package's own, the tables in the column
// types the writer makes (`made_empty_tables`); as tables otherwise.
host::StockUpdate day_update(const host::ModuleNames &names, bool made_empty_tables) {
    host::StockUpdate update = host::StockUpdate::of(names);
    if (update.holding() != host::Holding::InCpp) return update;
    const bool own_tables = made_empty_tables && names.is_package_own(RunName::calc_init_cash_from_df_result) &&
                            names.is_package_own(RunName::EMPTY_DF_RESULT) &&
                            names.is_package_own(RunName::EMPTY_DF_POSITION);
    return own_tables ? update : update.held_as_tables();
}

// A run's calendar: the calendar stock's trading days in the period, in date order.
struct Calendar {
    std::vector<std::int64_t> stamps;

    Calendar(const host::ModuleNames &names, nb::handle start, nb::handle end)
        : stamps(host::run_calendar(names, nb::str(CALENDAR_SYMBOL), start, end).stamps) {}
};

// A day that runs: its orders, and the codes of the stocks whose holding an
// order function restated for it (they count it from the day).
struct DayToRun {
    nb::list orders;
    std::vector<nb::object> restated;
};

// A run's portfolio from one day to the next: kept here (a PortfolioRun) while
// the day function is the package's own, else the very dictionaries that
// function, called by name, returned.
class RunState {
public:
    RunState(const host::ModuleNames &names, const host::RunSettings &with)
        : names_(names),
          with_(with),
          made_empty_tables_(host::has_made_types(names(RunName::EMPTY_DF_RESULT), host::RESULT_TABLE) &&
                             host::has_made_types(names(RunName::EMPTY_DF_POSITION), host::POSITION_TABLE)) {}

    // The dictionaries as the next day receives them: the same objects until a day runs.
    std::pair<nb::object, nb::object> current() {
        if (held_) std::tie(results_, positions_) = held_->hand_out();
        return {results_, positions_};
    }

    // The position tables in current(), as an order function is handed them.
    host::HandedHoldings holdings(nb::handle positions) const {
        return host::HandedHoldings(names_, positions, held_ ? &*held_ : nullptr);
    }

    // After current() was handed to an order function: the run goes on from
    // what it left in the dictionaries.
    void take_back() {
        if (held_) held_->take_back();
    }

    // The run day `d` of the calendar, after the days `not_run` (time stamps)
    // since the last day that ran.
    void run_day(const DayToRun &to_run, const Calendar &calendar, std::size_t d, std::span<const std::int64_t> not_run,
                 bool trade_close) {
        const std::int64_t ns = calendar.stamps[d];
        // as _date2dt refuses it
        if (ns == dates::NOT_A_TIME) raise(PyExc_ValueError, messages::NAT_DATE);
        std::vector<std::int64_t> days_not_run;
        for (std::int64_t stamp : not_run) days_not_run.push_back(dates::day_of(stamp));
        const bool by_name = !day_is_own(names_);
        if (by_name) {
            current();
            held_.reset();
        } else {
            hold_for_day();
        }
        // a liquidation finds every stock at the day before, as a run of every day does: the days not run are
        // carried first, so that a stock halted on the day is held, not sold on an earlier day it traded
        if (trade_close && !days_not_run.empty()) {
            carry_over(days_not_run);
            days_not_run.clear();
        }
        if (!by_name) {
            held_->run_day(to_run.orders, dates::day_of(ns), trade_close, days_not_run, to_run.restated);
            return;
        }
        if (!days_not_run.empty() &&
            misses_a_weekday(std::span(calendar.stamps).subspan(d - not_run.size() - 1, not_run.size() + 1)))
            add_days_traded(days_not_run, dates::day_of(ns));
        host::hold_restated_before_day(
            names_, with_, results_, positions_, to_run.restated, dates::day_of(ns), to_run.orders, trade_close);
        day_by_name(to_run.orders, ns, trade_close, days_not_run);
    }

private:
    // Whether the calendar stock missed a weekday after the first of `days` up
    // to the last (time stamps of the calendar, ascending): another stock may
    // have traded then.
    static bool misses_a_weekday(std::span<const std::int64_t> days) {
        for (std::size_t i = 1; i < days.size(); ++i)
            if (dates::weekday_between(dates::day_of(days[i - 1]), dates::day_of(days[i]))) return true;
        return false;
    }

    // To `days_not_run` (not empty), before the day `day` called by name: the days a
    // stock of the dictionaries traded after its last row up to the last of
    // them, from its prices, as the run's own day finds them in the requests
    // its carry makes. The day is handed them as rows of "TOTAL" and brings
    // every stock to them. A table whose days cannot be read is left to the
    // day, which refuses it.
    void add_days_traded(std::vector<std::int64_t> &days_not_run, std::int64_t day) const {
        std::vector<std::int64_t> traded;
        for (const auto &[code, result] : dict_items(results_)) {
            if (host::is_total(code)) continue;
            const std::optional<std::int64_t> last = host::readable_last_day(result);
            if (last && *last < days_not_run.back())
                host::request_traded_days(
                    names_, host::close_of(with_.use_notadj), code, *last, days_not_run.back(), day, traded);
        }
        for (std::int64_t midnight : traded) days_not_run.push_back(dates::day_of(midnight));
        std::sort(days_not_run.begin(), days_not_run.end());
        days_not_run.erase(std::unique(days_not_run.begin(), days_not_run.end()), days_not_run.end());
    }

    // The run's own portfolio, ready for the day: kept from the day before, or made from the dictionaries.
    void hold_for_day() {
        host::StockUpdate update = day_update(names_, made_empty_tables_);
        if (held_ && held_->holding() == update.holding()) {
            held_->renew_update(std::move(update));
        } else {
            current();
            held_.emplace(names_, with_, std::move(update));
            held_->resume(results_, positions_);
        }
    }

    // The days not run carried alone: by the run's own portfolio, or, before a
    // day called by name, by one made for them from the dictionaries.
    void carry_over(std::span<const std::int64_t> days_not_run) {
        if (held_) {
            held_->carry_over(days_not_run);
            return;
        }
        host::PortfolioRun carried(names_, with_, host::StockUpdate::of(names_).held_as_tables());
        carried.resume(results_, positions_);
        carried.carry_over(days_not_run);
        std::tie(results_, positions_) = carried.hand_out();
    }

    // The day (time stamp `ns`) by backtest_update_stock_port_daily called by name.
    void day_by_name(nb::handle orders, std::int64_t ns, bool trade_close, std::span<const std::int64_t> days_not_run) {
        const nb::object date = names_(RunName::pd).attr("Timestamp")(host::int_object(ns));
        const nb::object answer = host::call_by_name(names_(RunName::backtest_update_stock_port_daily),
                                                     {{"symbols_and_orders", orders},
                                                      {"date", date},
                                                      {"dict_df_result", with_days_not_run(results_, days_not_run)},
                                                      {"dict_df_position", positions_},
                                                      {"init_cash", with_.init_cash},
                                                      {"trade_close", nb::bool_(trade_close)},
                                                      {"allow_loan", with_.allow_loan}},
                                                     with_);
        // a refused answer names the day, as every error of a run day does
        std::tie(results_, positions_) = host::noted(names_.call().name(), dates::iso_date(dates::day_of(ns)), [&] {
            return host::answered_pair(answer, DAY_ANSWER);
        });
    }

    // The result dictionary a day called by name is given after days not run:
    // "TOTAL" with a row for each (the cash it ended with), so that the day
    // brings every stock to them as it brings them to each date of its
    // tables, and sums "TOTAL" anew over them. A "TOTAL" it cannot read is
    // left for the day to refuse.
    nb::object with_days_not_run(nb::handle results, std::span<const std::int64_t> days) const {
        if (days.empty()) return nb::borrow(results);
        const nb::object given = dict_entry(results, nb::str(host::TOTAL));
        host::PortfolioTotal total = given.is_valid() ? host::PortfolioTotal(given) : host::PortfolioTotal();
        if (!host::holds_readable([&] {
                total.cash_rows(days, total.cash(with_.init_cash));
                return true;
            }))
            return nb::borrow(results);
        PyObject *copy = PyDict_Copy(results.ptr());
        if (!copy) throw nb::python_error();
        nb::dict extended = nb::steal<nb::dict>(copy);
        extended[host::TOTAL] = total.table(host::table_types_of(names_(RunName::EMPTY_DF_RESULT), host::RESULT_TABLE));
        return extended;
    }

    host::ModuleNames names_;
    const host::RunSettings &with_;
    const bool made_empty_tables_;  // as the run began: while they are the package's own, they stay so
    std::optional<host::PortfolioRun> held_;
    nb::object results_ = nb::dict(), positions_ = nb::dict();
};

// A run's orders, day by day: what its two forms differ in (which days run,
// and where codes outside the stock-code list are reported). Each reads its
// calendar as it is made.
class Orders {
public:
    virtual ~Orders() = default;

    const Calendar &calendar() const { return *calendar_; }

    // The calendar's day `d` as it runs, or none when it is not run; `state`,
    // the run's portfolio as the days before left it.
    virtual std::optional<DayToRun> on(std::size_t d, RunState &state) = 0;

protected:
    std::optional<Calendar> calendar_;
};

// An order table: every calendar day is run, with the rows of that date; the
// day reports the codes it cannot take, undated. A row of a quantity dated in
// the period asked for but on no calendar day is reported before the days run.
class TableOrders final : public Orders {
public:
    TableOrders(const host::ModuleNames &names, nb::handle logger, nb::handle order, nb::object start_date,
                nb::object end_date) {
        const host::OrderTable table = host::read_order_table(names, order, host::OrderTableOf::Portfolio);
        host::fill_period(table, start_date, end_date);
        calendar_.emplace(names, start_date, end_date);
        codes_ = table.df["SYMBOL"].attr("to_numpy")("dtype"_a = "object");
        quantities_ = table.quantities;
        for (std::size_t i = 0; i < table.dates.size(); ++i) rows_of_[table.dates[i]].push_back(i);
        const std::vector<std::int64_t> &stamps = calendar_->stamps;
        std::vector<host::UnappliedOrder> unapplied;
        for (std::size_t i = 0; i < table.dates.size(); ++i)
            if (quantities_[i] != 0 && !std::binary_search(stamps.begin(), stamps.end(), table.dates[i]))
                unapplied.push_back({table.dates[i], codes_[nb::int_(i)]});
        host::report_unapplied(names, logger, start_date, end_date, unapplied);
    }

    std::optional<DayToRun> on(std::size_t d, RunState &) override {
        DayToRun day;
        if (const auto found = rows_of_.find(calendar_->stamps[d]); found != rows_of_.end())
            for (std::size_t i : found->second)
                day.orders.append(nb::make_tuple(codes_[nb::int_(i)], host::int_object(quantities_[i])));
        return day;
    }

private:
    nb::object codes_;                    // SYMBOL, by row
    std::vector<std::int64_t> quantities_;  // ORDER, by row
    std::unordered_map<std::int64_t, std::vector<std::size_t>> rows_of_;  // each date's rows, in table order
};

// An order function, asked every calendar day for a list of (code, quantity):
// the codes outside the stock-code list are reported with the day's date and
// removed, and a day left without orders is not run, unless it is the last.
class FunctionOrders final : public Orders {
public:
    FunctionOrders(const host::ModuleNames &names, const host::RunSettings &with, nb::handle order,
                   nb::handle start_date, nb::handle end_date)
        : names_(names), with_(with), order_(order) {
        static constexpr const char *NAMES[] = {"date", "dict_df_result", "dict_df_position", "logger"};
        static constexpr const char *NAME_ERRORS[] = {"order 함수의 첫번째 인수이름이 date 아님",
                                                      "order 함수의 두번째 인수이름이 dict_df_result 아님",
                                                      "order 함수의 세번째 인수이름이 dict_df_position 아님",
                                                      "order 함수의 네번째 인수이름이 logger 아님"};
        host::check_parameter_names(names, order, NAMES, NAME_ERRORS, "order 함수의 인수개수가 4 미만");
        const host::FunctionPeriod period = host::function_period(names, start_date, end_date);
        calendar_.emplace(names, period.start, period.end);
        host::correct_end(calendar_->stamps, period.end_day, with.logger);
    }

    std::optional<DayToRun> on(std::size_t d, RunState &state) override {
        const std::int64_t day = dates::day_of(calendar_->stamps[d]);
        auto [results, positions] = state.current();
        std::optional<host::HandedHoldings> holdings;  // none on the first day: nothing is held yet
        if (d > 0) holdings.emplace(state.holdings(positions));
        nb::object asked = order_(host::date_of_day(names_, day), results, positions, with_.logger);
        // a holding it restated counts from today: the days before are brought up with the lots it was handed
        std::vector<nb::object> restated;
        if (holdings)
            restated = holdings->bring_restated(with_, results, positions, day, std::span(calendar_->stamps).first(d));
        nb::object symbols = names_(RunName::_get_stock_symbols)();
        // an error the answer leads to names the day (and the stock, once known), as every error of a run day does
        const std::string on_day = dates::iso_date(day);
        // the answer is read once, whatever iterable it is (a generator included)
        const nb::list answer = host::noted(
            names_.call().name(), on_day, [&] { return asked.is_none() ? nb::list() : host::list_of(asked); });
        nb::list kept;
        for (nb::handle element : answer) {
            const std::vector<nb::object> pair =
                host::noted(names_.call().name(), on_day, [&] { return unpack(element, 2); });
            nb::handle code = pair[0];
            host::noted(names_.call().name(), host::stock_day_note(code, day), [&] {
                if (contains(symbols, code))
                    kept.append(element);
                else
                    host::report(names_,
                                 with_.logger,
                                 backtest::dated_report(backtest::Refusal::InvalidSymbol, host::code_text(code), day));
            });
        }
        const bool runs = d + 1 == calendar_->stamps.size() || nb::len(kept) != 0;
        // a day that runs brings a restated holding to itself; one that does not holds it there all the same, so
        // that the days after it are carried from it as restated, not from the day before
        if (!runs && !restated.empty())
            holdings->hold_restated(with_, results, positions, restated, std::span(calendar_->stamps).first(d + 1));
        // the function is handed the run's own dictionaries: the day goes on from what it left in them
        state.take_back();
        if (!runs) return std::nullopt;
        return DayToRun{std::move(kept), std::move(restated)};
    }

private:
    host::ModuleNames names_;
    const host::RunSettings &with_;
    nb::handle order_;
};

// The run: each calendar day its orders run, the last one closing the holdings when asked to.
std::pair<nb::object, nb::object> run_period(RunState &state, Orders &orders, bool close_on_end) {
    const Calendar &calendar = orders.calendar();
    const std::span<const std::int64_t> stamps = calendar.stamps;
    std::optional<std::size_t> not_run_from;  // the first day since the last that ran; none before the first
    for (std::size_t d = 0; d < stamps.size(); ++d) {
        const std::optional<DayToRun> day = orders.on(d, state);
        if (!day) continue;
        // the days not run in between are carried on this one, so that the tables hold every day from the first
        // that ran (a day left without orders is not run, but its stocks are held on it all the same)
        const std::span<const std::int64_t> not_run =
            not_run_from ? stamps.subspan(*not_run_from, d - *not_run_from) : std::span<const std::int64_t>();
        state.run_day(*day, calendar, d, not_run, close_on_end && d + 1 == stamps.size());
        not_run_from = d + 1;
    }
    // no caller saw the days between an order table's: its tables are built once, at the end
    return state.current();
}

// The documentation around the parameter lines.
constexpr char RUN_DOC_HEAD[] =
    "주식 포트폴리오의 일간기준 백테스트 수행\n"
    "\n"
    "- 일간 종가정보 기반\n"
    "- 하루에 한 번, 종가 기준으로 체결\n"
    "- 동일 종목의 매수와 매도를 당일에 같이 하는 것은 불가능\n"
    "- 실현손익은 선입선출(FIFO: First-In-First-Out)방식으로 계산\n"
    "\n";
const std::string RUN_DOC_TAIL =
    ":return: 종목코드별 결과 dict (합계는 \"TOTAL\"). return_position 이면 포지션 dict,\n"
    "    return_logger 이면 로거가 뒤에 붙는 tuple\n"
    "\n"
    "- 백테스트 날짜는 삼성전자(005930)의 거래일\n"
    "- 주문 데이터프레임: DATE (주문일, 주말 불가), SYMBOL (종목코드), ORDER (주문수량, 정수) 열\n"
    "- 주문 함수: order(date, dict_df_result, dict_df_position, logger) -> list[tuple[str, int]] | None\n"
    "    날마다 그 날의 (종목코드, 주문수량) 목록을 반환. date 는 datetime.date\n"
    "    dict_df_result 와 dict_df_position 은 마지막으로 실행된 날까지의 결과와 포지션\n"
    "    (주문이 없는 날은 마지막 날이 아니면 실행되지 않고, 그 날의 행은 다음 실행일에 전 종목과 \"TOTAL\" 에\n"
    "    채워짐. 첫 실행일 전의 날은 결과에 없음).\n"
    "    포지션을 바꾸면 (예: handle_stock_split) 그 전 거래일까지는 바꾸기 전 포지션으로 먼저 채움\n"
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
    ">>> df_order = pd.DataFrame({\"DATE\": [\"20230102\", \"20230102\"], \"SYMBOL\": [\"005930\", \"000660\"],\n"
    "...                          \"ORDER\": [10, 10]})\n"
    ">>> results = tl.backtest_stock_port_daily(df_order, init_cash=100000000)\n"
    ">>>\n"
    ">>> def order_func(date, dict_df_result, dict_df_position, logger):\n"
    "...     return [(\"005930\", 10), (\"000660\", 10)] if date.strftime(\"%Y%m%d\") == \"20230102\" else []\n"
    ">>> results = tl.backtest_stock_port_daily(order_func, \"20230102\", \"20230106\", init_cash=100000000)\n";

nb::object run_body(Call &call) {
    // clang-format off: the arguments in their order
    auto [order, start_date, end_date, init_cash, close_on_end, allow_loan, broker_fee_percent, exchange_fee_percent,
          trade_tax_percent, slippage_tick, return_position, use_notadj, logger, logname, logpath, loglevel,
          return_logger] = call.args<17>();
    // clang-format on
    const host::ModuleNames names(call);
    nb::object log = host::run_logger(names, logger, logname, logpath, loglevel);
    host::check_run_values(host::exact_int(init_cash),
                           nb::cast<double>(broker_fee_percent),
                           nb::cast<double>(exchange_fee_percent),
                           nb::cast<double>(trade_tax_percent));

    const host::RunSettings with = host::RunSettings::of(call, log);
    RunState state(names, with);
    std::unique_ptr<Orders> orders;
    if (host::order_form(names, order) == host::OrderForm::Table)
        orders = std::make_unique<TableOrders>(names, log, order, nb::borrow(start_date), nb::borrow(end_date));
    else
        orders = std::make_unique<FunctionOrders>(names, with, order, start_date, end_date);
    auto [results, positions] = run_period(state, *orders, is_true(close_on_end));

    return host::run_result(results, positions, log, is_true(return_position), is_true(return_logger));
}

}  // namespace

Spec backtest_stock_port_daily_spec(const host::CostDefaults &cost_defaults) {
    return with_param_doc(
        {
            .name = "backtest_stock_port_daily",
            .params = host::params({
                host::Params{
                    {.name = "order",
                     .annotation = "Union[pd.DataFrame, PortfolioOrderFunction]",
                     .doc = "주문정보. 주문 데이터프레임 또는 주문 함수",
                     .doc_type = "Union[pd.DataFrame, Callable]"},
                },
                host::PERIOD_PARAMS,
                host::Params{
                    {.name = "close_on_end",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 마지막 날에 보유 종목 전부를 주문수량과 관계없이 매도. 그날 가격이 없는 "
                            "(거래정지) 종목은 TulvanNotTradingDay 경고 후 계속 보유",
                     .doc_states_default = true},
                    ALLOW_LOAN_PARAM,
                },
                host::cost_params(cost_defaults),
                host::Params{
                    {.name = "return_position",
                     .annotation = "bool",
                     .def = false_default,
                     .doc = "True 이면 종목코드별 포지션 dict 도 반환",
                     .doc_states_default = true},
                    host::USE_NOTADJ_PARAM,
                },
                host::LOGGER_PARAMS,
            }),
            .returns = "Union[dict[str, pd.DataFrame], tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame]], "
                       "tuple[dict[str, pd.DataFrame], logging.Logger], "
                       "tuple[dict[str, pd.DataFrame], dict[str, pd.DataFrame], logging.Logger]]",
            .body = run_body,
        },
        RUN_DOC_HEAD,
        RUN_DOC_TAIL);
}

}  // namespace tulvan::portfolio
