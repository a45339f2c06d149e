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

// The stock whose trading days are a portfolio run's calendar.
constexpr const char *CALENDAR_SYMBOL = "005930";

// ================================================================ a stock table brought to the portfolio's dates

struct Interpolated {
    std::vector<Row> rows;
    bool changed;  // rows were added
};

// The stock's closes over the dates' whole range are fetched once, when a new
// row needs them; a failed request leaves the new rows unpriced.
Interpolated bring_to_dates(const Call &call, nb::handle code, std::vector<Row> rows, nb::handle df_position,
                            std::span<const std::int64_t> dates) {
    if (!backtest::needs_closes(rows, dates)) return {std::move(rows), false};
    const auto [first, last] = std::minmax_element(dates.begin(), dates.end());
    const backtest::Closes closes = portfolio::closes_between(call, code, *first, *last);
    auto held_shares = [&] { return tables::read_held_shares(df_position); };
    return {backtest::interpolate(rows, dates, closes, held_shares), true};
}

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
    Interpolated brought = bring_to_dates(call, code, tables::read_rows(df_result), df_position, stamps);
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

// dict[key], or what `otherwise` makes when the key is missing.
template <typename Make>
nb::object item_or(nb::handle dict, nb::handle key, Make otherwise) {
    return contains(dict, key) ? nb::object(dict[key]) : nb::object(otherwise());
}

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

nb::object update_body(Call &call) {
    auto [symbols_and_orders, date, dict_df_result, dict_df_position, init_cash, trade_close, allow_loan,
          broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, use_notadj, logger, logname,
          logpath, loglevel, return_logger] = call.args<17>();
    nb::object log = frame::run_logger(call, logger, logname, logpath, loglevel);
    nb::object date_dt = call.global("_date2dt")(date);
    const std::int64_t day = frame::day_of_date(date_dt);

    // sells first, so that their proceeds count when the buys are tested
    const nb::list kept = portfolio::day_orders(call, log, symbols_and_orders);

    nb::dict results = dict_df_result.is_none() ? nb::dict() : nb::borrow<nb::dict>(dict_df_result);
    nb::object cash_start = nb::borrow(init_cash);
    nb::str total_key(TOTAL);
    if (contains(results, total_key) && tables::row_count(results[total_key]) > 0) {
        cash_start = call.global("calc_init_cash_from_df_result")(results[total_key]);
        // None passes here; the summation refuses it
        if (!cash_start.is_none() && !PyLong_CheckExact(cash_start.ptr())) frame::raise_expected_int(cash_start);
    }
    nb::dict positions = dict_df_position.is_none() ? nb::dict() : nb::borrow<nb::dict>(dict_df_position);
    nb::dict results_now = nb::cast<nb::dict>(results.attr("copy")());
    nb::dict positions_now = nb::cast<nb::dict>(positions.attr("copy")());
    std::int64_t cash = contains(results_now, total_key) ? tables::last_cash(results_now[total_key])
                                                         : tables::exact_int(cash_start);

    nb::object update_stock = call.global("backtest_update_stock_daily");
    const auto update = [&](nb::handle code, nb::handle order, nb::handle df_result, nb::handle df_position) {
        return unpack(update_stock("symbol"_a = code, "order"_a = order, "date"_a = date_dt, "df_result"_a = df_result,
                                   "df_position"_a = df_position, "init_cash"_a = 0, "trade_close"_a = trade_close,
                                   "allow_loan"_a = true, "broker_fee_percent"_a = broker_fee_percent,
                                   "exchange_fee_percent"_a = exchange_fee_percent,
                                   "trade_tax_percent"_a = trade_tax_percent, "slippage_tick"_a = slippage_tick,
                                   "use_notadj"_a = use_notadj, "logger"_a = log),
                      2);
    };
    const auto store = [&](nb::handle code, const std::vector<nb::object> &tables) {
        if (!tables[0].is_none()) results_now[code] = tables[0];
        if (!tables[1].is_none()) positions_now[code] = tables[1];
    };

    if (nb::len(kept) == 0) {
        // a day without orders: every stock is brought to the day; a halted one is left to the carrying below
        for (auto [code, df_result] : results) {
            if (is_total(code)) continue;
            nb::object df_position = positions[code];
            try {
                store(code, update(code, nb::int_(0), df_result, df_position));
            } catch (nb::python_error &error) {
                if (!portfolio::is_halt(error)) throw;
            }
        }
    } else {
        nb::object empty_result = call.global("EMPTY_DF_RESULT"), empty_position = call.global("EMPTY_DF_POSITION");
        for (nb::handle pair : kept) {
            const std::vector<nb::object> item = unpack(pair, 2);
            nb::handle code = item[0];
            nb::object order = portfolio::whole_quantity(item[1]);
            nb::object df_result = item_or(results, code, [&] { return empty_result.attr("copy")(); });
            nb::object df_position = item_or(positions, code, [&] { return empty_position.attr("copy")(); });
            std::vector<nb::object> tables = update(code, order, df_result, df_position);
            std::int64_t cash_flow = tables::last_cash_flow(tables[0]);
            if (portfolio::over_cash_limit(call, log, allow_loan, code, day, cash, cash_flow)) {
                tables = update(code, nb::int_(0), df_result, df_position);
                cash_flow = 0;
            }
            cash = backtest::add(cash, cash_flow);
            store(code, tables);
        }
    }

    // every stock table to the union of the dates, then the sum
    std::vector<std::int64_t> dates;
    for (auto [code, df_result] : results_now)
        if (!df_result.is_none())
            for (std::int64_t date : tables::read_days(df_result)) dates.push_back(date);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    nb::dict results_out;
    std::vector<std::vector<Row>> stocks;
    if (!dates.empty())
        for (auto [code, df_result] : results_now) {
            if (is_total(code)) continue;
            nb::object df_position = positions_now[code];
            nb::object stock_code = tables::read_stock_code(df_result);
            Interpolated brought = bring_to_dates(call, stock_code, tables::read_rows(df_result), df_position, dates);
            results_out[code] = brought.changed ? tables::write_result(nb::none(), brought.rows, stock_code,
                                                                       tables::column_types(df_result))
                                                : df_result.attr("reset_index")("drop"_a = true);
            stocks.push_back(std::move(brought.rows));
        }
    if (!stocks.empty()) {
        results_out[total_key] =
            total_table(call, std::vector<std::span<const Row>>(stocks.begin(), stocks.end()), cash_start);
    } else {
        // cash alone: the day's row appended to the "TOTAL" given, or a new one
        const Row row = backtest::cash_row(dates::midnight(day), cash);
        nb::object given = item_or(results_now, total_key, [] { return nb::none(); });
        nb::object types = tables::column_types(given.is_none() ? call.global("EMPTY_DF_RESULT") : given);
        results_out[total_key] = tables::write_result(given, {&row, 1}, total_key, types);
    }
    if (is_true(return_logger)) return nb::make_tuple(results_out, positions_now, log);
    return nb::make_tuple(results_out, positions_now);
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

using portfolio::DayArguments;

// A native function of the package's module `module` under its own name (the
// modules' function types share one name): not a stand-in a test put there.
bool is_package_function(const Call &call, nb::handle candidate, nb::handle module, const char *name) {
    if (std::strcmp(Py_TYPE(candidate.ptr())->tp_name, Py_TYPE(call.function().ptr())->tp_name) != 0) return false;
    return nb::getattr(candidate, "__module__", nb::none()).equal(module) &&
           nb::getattr(candidate, "__qualname__", nb::none()).equal(nb::str(name));
}

// The column types of an empty table when they are those the writer makes (none otherwise).
std::optional<nb::dict> made_types(nb::handle df, const ColumnTable &table) {
    nb::dict types = tables::column_types(df);
    for (const Column &column : table) {
        nb::str name(column.name);
        if (!contains(types, name) || !types[name].equal(tables::made_type(column.type))) return std::nullopt;
    }
    return types;
}

// The run's days made by the portfolio itself, its state kept in C++ from
// day to day (PortfolioRun), when every name a day would call is the
// package's own: this module's day and refem's update (a test may stand its
// own in), the initial cash of a table as utils computes it and the dates as
// _utils reads them, and the empty tables in the column types the writer
// makes. Otherwise none: the run then calls the day function, day by day.
std::optional<portfolio::PortfolioRun> own_days(const Call &call, const DayArguments &with, nb::handle calendar,
                                                std::span<const std::int64_t> days) {
    nb::object module_name = call.global("__name__");
    if (!is_package_function(call, call.global("backtest_update_stock_port_daily"), module_name,
                             "backtest_update_stock_port_daily"))
        return std::nullopt;
    nb::object update = call.global("backtest_update_stock_daily");
    if (!is_package_function(call, update, nb::str("tulvan.analysis.stock.backtest.refem"),
                             "backtest_update_stock_daily"))
        return std::nullopt;
    const frame::Names stock_names(nb::borrow<nb::dict>(update.attr("__globals__")));
    nb::object init_cash_of = nb::module_::import_("tulvan.analysis.stock.backtest.utils")
                                  .attr("calc_init_cash_from_df_result");
    nb::object date2dt = nb::module_::import_("tulvan._utils").attr("_date2dt");
    for (const frame::Names &names : {frame::Names(call), stock_names})
        if (!names("calc_init_cash_from_df_result").is(init_cash_of) || !names("_date2dt").is(date2dt))
            return std::nullopt;
    auto result_types = made_types(call.global("EMPTY_DF_RESULT"), tables::RESULT_TABLE);
    auto position_types = made_types(call.global("EMPTY_DF_POSITION"), tables::POSITION_TABLE);
    if (!result_types || !position_types) return std::nullopt;
    // calendar days as the day function reads them (their dates, no time zone); a missing one fails there
    if (!calendar.attr("dtype").equal(nb::str("datetime64[ns]")) ||
        std::find(days.begin(), days.end(), dates::NOT_A_TIME) != days.end())
        return std::nullopt;
    return std::optional<portfolio::PortfolioRun>(std::in_place, call, stock_names, with, std::move(*result_types),
                                                  std::move(*position_types));
}

// One run day: the dictionaries it returns become the run's.
void run_day(const Call &call, const DayArguments &with, nb::handle orders, nb::handle date, bool trade_close,
             nb::object &results, nb::object &positions) {
    const std::vector<nb::object> pair = unpack(
        call.global("backtest_update_stock_port_daily")(
            "symbols_and_orders"_a = orders, "date"_a = date, "dict_df_result"_a = results,
            "dict_df_position"_a = positions, "init_cash"_a = with.init_cash, "trade_close"_a = trade_close,
            "allow_loan"_a = with.allow_loan, "broker_fee_percent"_a = with.broker_fee_percent,
            "exchange_fee_percent"_a = with.exchange_fee_percent, "trade_tax_percent"_a = with.trade_tax_percent,
            "slippage_tick"_a = with.slippage_tick, "use_notadj"_a = with.use_notadj, "logger"_a = with.logger),
        2);
    results = pair[0];
    positions = pair[1];
}

// The run from an order table: every calendar day is run, with the rows of that date.
void run_order_table(const Call &call, const DayArguments &with, nb::handle order, nb::object start_date,
                     nb::object end_date, bool close_on_end, nb::object &results, nb::object &positions) {
    const orders::OrderTable table = orders::read_order_table(call, order, true);
    orders::fill_period(table, start_date, end_date);
    nb::object calendar = call.global("daily_stock")(CALENDAR_SYMBOL, start_date, end_date)["DATE"];
    // each date's rows, in table order
    nb::object codes = table.df["SYMBOL"].attr("to_numpy")("dtype"_a = "object");
    std::unordered_map<std::int64_t, std::vector<std::size_t>> rows_of;
    for (std::size_t i = 0; i < table.dates.size(); ++i) rows_of[table.dates[i]].push_back(i);

    const std::vector<std::int64_t> days = tables::time_values(calendar);
    std::optional<portfolio::PortfolioRun> own = own_days(call, with, calendar, days);
    for (std::size_t d = 0; d < days.size(); ++d) {
        nb::list day_orders;
        if (const auto found = rows_of.find(days[d]); found != rows_of.end())
            for (std::size_t i : found->second)
                day_orders.append(nb::make_tuple(codes[nb::int_(i)], tables::int_object(table.quantities[i])));
        const bool trade_close = close_on_end && d + 1 == days.size();
        if (own)
            own->day(day_orders, dates::day_of(days[d]), trade_close);
        else
            run_day(call, with, day_orders, calendar.attr("iloc")[nb::int_(d)], trade_close, results, positions);
    }
    // no caller saw the days between: the tables are built once, at the end
    if (own) std::tie(results, positions) = own->hand_out();
}

// The run from an order function, asked every calendar day for a list of (code, quantity).
void run_order_function(const Call &call, const DayArguments &with, nb::handle order, nb::handle start_date,
                        nb::handle end_date, bool close_on_end, nb::object &results, nb::object &positions) {
    static constexpr const char *NAMES[] = {"date", "dict_df_result", "dict_df_position", "logger"};
    static constexpr const char *NAME_ERRORS[] = {
        "order 함수의 첫번째 인수이름이 date 아님", "order 함수의 두번째 인수이름이 dict_df_result 아님",
        "order 함수의 세번째 인수이름이 dict_df_position 아님", "order 함수의 네번째 인수이름이 logger 아님"};
    orders::check_parameter_names(call, order, NAMES, NAME_ERRORS, "order 함수의 인수개수가 4 미만");
    const orders::FunctionPeriod period = orders::function_period(call, start_date, end_date);
    nb::object calendar = call.global("daily_stock")(CALENDAR_SYMBOL, period.start, period.end)["DATE"];
    const std::vector<std::int64_t> days = tables::time_values(calendar);
    const std::int64_t end_day = orders::corrected_end(days, period.end_day, with.logger);
    std::optional<portfolio::PortfolioRun> own = own_days(call, with, calendar, days);
    if (own) own->start_from(nb::borrow<nb::dict>(results), nb::borrow<nb::dict>(positions));
    for (std::size_t d = 0; d < days.size(); ++d) {
        const std::int64_t day = dates::day_of(days[d]);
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
        if (day != end_day && nb::len(kept) == 0) continue;
        // the function is handed the run's own dictionaries: one it changed is carried on by the day function
        if (own && !own->unchanged(results, positions)) own.reset();
        if (own) {
            own->day(kept, day, close_on_end && day == end_day);
            std::tie(results, positions) = own->hand_out();
        } else {
            run_day(call, with, kept, calendar.attr("iloc")[nb::int_(d)], close_on_end && day == end_day, results,
                    positions);
        }
    }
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

    nb::object results = nb::dict(), positions = nb::dict();
    const DayArguments with{init_cash,         allow_loan,    broker_fee_percent, exchange_fee_percent,
                            trade_tax_percent, slippage_tick, use_notadj,         log};
    if (PyObject_IsInstance(order.ptr(), call.global("pd").attr("DataFrame").ptr()) == 1)
        run_order_table(call, with, order, nb::borrow(start_date), nb::borrow(end_date), is_true(close_on_end), results,
                        positions);
    else if (PyCallable_Check(order.ptr()))
        run_order_function(call, with, order, start_date, end_date, is_true(close_on_end), results, positions);
    else
        raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");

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
