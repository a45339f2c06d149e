// tulvan.data.stock.daily: the daily histories of one stock or one sector index.
//
// Every history is one row of HISTORIES: its public function, the worker that
// function hands the service path to, the service, the column table and the
// pieces of its documentation. One builder makes the worker, the public
// function and its documentation from each row; daily_index alone, which
// routes by a market name, is written out.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/markets.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/stock_columns.hpp"
#include "tulvan_native/table.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace tulvan;

namespace {

// ---------------------------------------------------------------- column tables

using namespace stock_columns;

// The rows written out here differ from the shared constants in wording, type or field. CHG, for
// one, reads F15472 as an integer of won on the adjusted price, while INDEX_COLUMNS reads the same
// F15472 as a float. The _NOTADJ columns hold the prices and changes as actually traded, so CHG
// and CHG_NOTADJ on one date can differ and must not be mixed with each other's prices.
const ColumnTable PRICE_COLUMNS{
    DATE,
    SYMBOL,
    OPEN,
    HIGH,
    LOW,
    CLOSE,
    VOLUME,
    AMOUNT,
    {"F15472", "CHG", Col::Int64, "등락(수정주가)"},
    CHG_PCT,
    CHG_TYPE,
    {"F16073", "EX_EVENT", Col::String, "락구분"},
    {"F30704", "OPEN_NOTADJ", Col::Int64, "시가(실제가)"},
    {"F30705", "HIGH_NOTADJ", Col::Int64, "고가(실제가)"},
    {"F30706", "LOW_NOTADJ", Col::Int64, "저가(실제가)"},
    {"F30700", "CLOSE_NOTADJ", Col::Int64, "종가(실제가)"},
    {"F30701", "CHG_NOTADJ", Col::Int64, "등락(실제가)"},
    {"F30702", "CHG_PCT_NOTADJ", Col::Float64, "등락률(실제가)"},
    {"F30703", "CHG_TYPE_NOTADJ", Col::String, "등락구분(실제가)"},
    MARKETCAP,
    SHARES,
};

// The session volumes documented with their hours, unlike the ranking's.
const ColumnTable BLOCK_COLUMNS{
    DATE,
    SYMBOL,
    CLOSE.labelled("종가"),
    {"F30712", "POSTHOUR_PRICE", Col::Int64, "시간외단일가"},
    VOLUME.labelled("총거래량"),
    PREHOUR_SUM,
    REGULAR_SUM,
    POSTHOUR_SUM,
    PREHOUR_CLOSING.labelled("장전 시간외 종가 거래량 (08:30~08:40)"),
    REGULAR.labelled("정규장 거래량 (09:00~15:30)"),
    POSTHOUR_CLOSING.labelled("장마감 종가 거래량 (15:40~16:00)"),
    POSTHOUR_SINGLE.labelled("장마감 단일가 거래량 (16:00~18:00)"),
    PREHOUR_BLOCK.labelled("장전 시간외 대량매매 거래량 (08:00~09:00)"),
    REGULAR_BLOCK.labelled("정규장 대량매매 거래량 (09:00~15:30)"),
    POSTHOUR_BLOCK.labelled("장마감 시간외 대량매매 거래량 (15:40~18:00)"),
};

// SHORT_VOLUME and SHORT_AMOUNT are the day's figures, the _ACC columns the outstanding balance.
// SHORT_RATIO belongs to the balance as well: its label is the balance's share, not the share of
// the day's trading.
const ColumnTable SHORT_COLUMNS{
    DATE,
    SYMBOL,
    VOLUME,
    AMOUNT,
    SHORT_VOLUME,
    SHORT_AMOUNT,
    {"F19296", "SHORT_VOLUME_ACC", Col::Int64, "공매도 잔고수량"},
    {"F19297", "SHORT_AMOUNT_ACC", Col::Int64, "공매도 잔고금액"},
    {"F19298", "SHORT_RATIO", Col::Float64, "공매도 잔고비중"},
    {"F33291", "SHORT_AVG_PRICE", Col::Int64, "공매도 단순평균단가"},
};

// LEND_RATIO is an integer column, unlike the other ratios.
const ColumnTable LEND_COLUMNS{
    DATE,
    SYMBOL,
    {"F34929", "LEND_VOLUME_NEW", Col::Int64, "대차 금일 신규 거래량"},
    {"F34930", "LEND_VOLUME_REPAY", Col::Int64, "대차 금일 상환 거래량"},
    {"F14214", "LEND_VOLUME_CHG", Col::Int64, "대차 잔고량 전일대비"},
    {"F31813", "LEND_VOLUME_PREV", Col::Int64, "전일 대차 잔고량"},
    {"F14212", "LEND_VOLUME_ACC", Col::Int64, "대차 잔고량"},
    {"F14216", "LEND_RATIO", Col::Int64, "대차잔고비율"},
    {"F14213", "LEND_AMOUNT_ACC", Col::Int64, "대차 잔고금액"},
    {"F14215", "LEND_AMOUNT_CHG", Col::Int64, "대차 잔고금액 전일대비"},
};

// The labels set the meaning here, not the names: MARGIN_VOLUME and MARGIN_AMOUNT are the
// balance's change from the day before, and the _ACC columns the balance itself. The _NEW, _REPAY
// and ratio columns are labelled as the previous day's, so one row mixes two days. The
// MARGIN_SHORT_ columns repeat the pattern for shares lent to retail short sellers.
const ColumnTable MARGIN_COLUMNS{
    DATE,
    SYMBOL,
    {"F34529", "MARGIN_VOLUME_NEW", Col::Int64, "전일 신용융자 신규수량"},
    {"F34530", "MARGIN_AMOUNT_NEW", Col::Int64, "전일 신용융자 신규금액"},
    {"F34531", "MARGIN_VOLUME_REPAY", Col::Int64, "전일 신용융자 상환수량"},
    {"F34532", "MARGIN_AMOUNT_REPAY", Col::Int64, "전일 신용융자 상환금액"},
    {"F14218", "MARGIN_VOLUME", Col::Int64, "신용융자 잔고수량 전일대비"},
    {"F14219", "MARGIN_AMOUNT", Col::Int64, "신용융자 잔고금액 전일대비"},
    {"F14090", "MARGIN_VOLUME_ACC", Col::Int64, "신용융자 잔고수량"},
    {"F14076", "MARGIN_AMOUNT_ACC", Col::Int64, "신용융자 잔고금액"},
    {"F34533", "MARGIN_VOLUME_RATIO", Col::Float64, "전일 신용융자 공여율"},
    {"F34534", "MARGIN_RATIO", Col::Float64, "전일 신용융자 잔고율"},
    {"F34523", "MARGIN_SHORT_VOLUME_NEW", Col::Int64, "전일 대주 신규수량"},
    {"F34524", "MARGIN_SHORT_AMOUNT_NEW", Col::Int64, "전일 대주 신규금액"},
    {"F34525", "MARGIN_SHORT_VOLUME_REPAY", Col::Int64, "전일 대주 상환수량"},
    {"F34526", "MARGIN_SHORT_AMOUNT_REPAY", Col::Int64, "전일 대주 상환금액"},
    {"F14221", "MARGIN_SHORT_VOLUME", Col::Int64, "대주 잔고수량 전일대비"},
    {"F14222", "MARGIN_SHORT_AMOUNT", Col::Int64, "대주 잔고금액 전일대비"},
    {"F14081", "MARGIN_SHORT_VOLUME_ACC", Col::Int64, "대주 잔고수량"},
    {"F14077", "MARGIN_SHORT_AMOUNT_ACC", Col::Int64, "대주 잔고금액"},
    {"F34527", "MARGIN_SHORT_VOLUME_RATIO", Col::Float64, "전일 대주 공여율"},
    {"F34528", "MARGIN_SHORT_RATIO", Col::Float64, "전일 대주 잔고율"},
};

// Index levels and changes are floating-point; there are no actual-price columns.
const ColumnTable INDEX_COLUMNS{
    DATE,
    SYMBOL,
    {"F15009", "OPEN", Col::Float64, "시가"},
    {"F15010", "HIGH", Col::Float64, "고가"},
    {"F15011", "LOW", Col::Float64, "저가"},
    {"F15001", "CLOSE", Col::Float64, "현재가"},
    VOLUME,
    AMOUNT,
    {"F15472", "CHG", Col::Float64, "등락"},
    CHG_PCT.labelled("등락률"),
    CHG_TYPE.labelled("등락구분"),
    MARKETCAP,
    SHARES,
    {"F06023", "FOREIGN_RATIO", Col::Float64, "당일외국인보유율"},
    {"F30812", "FLOAT_MARKETCAP", Col::Int64, "유동시가총액"},
    {"F18417", "FLOAT_SHARES", Col::Int64, "유동주식수"},
    SHORT_VOLUME.labelled("공매도거래수량"),
    SHORT_AMOUNT.labelled("공매도거래대금"),
};

// ---------------------------------------------------------------- documentation pieces

#define PERIOD_PARAMS_DOC \
    ":param DATE_IN start_date: 조회 시작일 문자열.\n" \
    "    생략하면 조회 종료일로부터 1년 전 날짜.\n" \
    ":param DATE_IN end_date: 조회 종료일 문자열.\n" \
    "    생략하면 함수를 호출한 시점의 날짜 (서울 기준).\n"

// Built when the module loads, so it has to stay above PRICE_CODES_DOC, which copies it, and above
// HISTORY_SPECS, which reads it through the rows' pointers: objects in one source file are
// initialised in the order they are defined.
const std::string CHG_TYPE_DOC = std::string("\n- CHG_TYPE 등락구분\n\n") + CHG_TYPE_CODES;

// Starts with a copy of the CHG_TYPE table, so a row that points here gets both code tables and
// must not name CHG_TYPE_DOC too.
const std::string PRICE_CODES_DOC = CHG_TYPE_DOC +
                                    "\n"
                                    "- EX_EVENT 락구분\n"
                                    "\n"
                                    "    | 코드 | 의미 |\n"
                                    "    |---|---|\n"
                                    "    | 00 | 해당사항없음 |\n"
                                    "    | 01 | 권리락 |\n"
                                    "    | 02 | 배당락 |\n"
                                    "    | 03 | 분배락 |\n"
                                    "    | 04 | 권배락 |\n"
                                    "    | 05 | 중간배당락 |\n"
                                    "    | 06 | 권리중간배당락 |\n"
                                    "    | 07 | 권리분기배당락 |\n"
                                    "    | 99 | 기타 |\n";

// ---------------------------------------------------------------- the histories

struct DailyHistory {
    // Serves twice: the name the function is registered under, and the start of the example call
    // in its documentation.
    const char *name;         // the public function
    // Looked up in the module by this text at each call. Only the first row naming a worker
    // registers it, so a second row with other columns would silently get the first row's table.
    const char *worker;       // rows that share a worker share its column table
    // Joined with a market's code to make the path requested, and again for the path shown in the
    // documentation.
    const char *service;
    // Null also switches the documentation, from the one path of a fixed market to the paths a
    // stock may have.
    const char *market_code = nullptr;  // an index's fixed market; none: the stock's market, looked up
    // A reference, so a row cannot leave it out, and the table it names must live as long as the
    // row.
    const ColumnTable &columns;
    // documentation pieces
    const char *summary;
    // Completes the ":param str symbol:" line. Like the other text fields without a default, it
    // must be given: left out it would be null, which std::string cannot be built from.
    const char *symbol_doc;   // what `symbol` is
    const char *result_doc;   // what the table holds
    // A pointer to a string that is filled in at load; it is followed only when HISTORY_SPECS is
    // built, after the string exists. Null adds nothing after the column table.
    const std::string *codes_doc = nullptr;  // the code tables after the column table
    // The arguments alone, with their quotes but without the parentheses, which history_doc adds.
    const char *example;      // the example call's arguments
};

constexpr const char *STOCK_CODE_DOC = "주식 종목의 단축 종목코드";

// A row's position is the template argument of its two functions, and the order here is the order
// of registration. A new row needs no other code in the builder, but its public name must be added
// by hand to the module's list of names below. Fields have to follow the order in which
// DailyHistory declares them, as designated initialisers require.
const DailyHistory HISTORIES[] = {
    {.name = "daily_stock",
     .worker = "_daily_stock",
     .service = "hist_info",
     .columns = PRICE_COLUMNS,
     .summary = "주식 종목의 일간정보를 반환하는 함수",
     .symbol_doc = STOCK_CODE_DOC,
     .result_doc = "주식 종목의 일간정보.",
     .codes_doc = &PRICE_CODES_DOC,
     .example = R"("005930", "20220101", "20221231")"},
    {.name = "daily_block_stock",
     .worker = "_daily_block_stock",
     .service = "mass_hist_info",
     .columns = BLOCK_COLUMNS,
     .summary = "주식 종목의 일자별 대량매매 정보를 반환하는 함수",
     .symbol_doc = STOCK_CODE_DOC,
     .result_doc = "주식 종목의 일자별 대량매매 정보.",
     .example = R"("005930", "2023-01-01", "2023-01-31")"},
    {.name = "daily_short_stock",
     .worker = "_daily_short_stock",
     .service = "short_hist_info",
     .columns = SHORT_COLUMNS,
     .summary = "주식 종목의 일자별 공매도 정보를 반환하는 함수",
     .symbol_doc = STOCK_CODE_DOC,
     .result_doc = "주식 종목의 공매도 정보.",
     .example = R"("005930", "2023-01-01", "2023-01-31")"},
    {.name = "daily_lend_stock",
     .worker = "_daily_lend_stock",
     .service = "loan_hist_info",
     .columns = LEND_COLUMNS,
     .summary = "주식 종목의 일자별 대차잔고 정보를 반환하는 함수",
     .symbol_doc = STOCK_CODE_DOC,
     .result_doc = "주식 종목의 대차잔고 정보.",
     .example = R"("005930", "2023-01-01", "2023-01-31")"},
    {.name = "daily_margin_stock",
     .worker = "_daily_margin_stock",
     .service = "credit_hist_info",
     .columns = MARGIN_COLUMNS,
     .summary = "주식 종목의 일자별 신용잔고 및 대주 정보를 반환하는 함수",
     .symbol_doc = STOCK_CODE_DOC,
     .result_doc = "주식 종목의 신용잔고 및 대주 정보.",
     .example = R"("005930", "2023-01-01", "2023-01-31")"},
    {.name = "daily_kospi_index",
     .worker = "_daily_index",
     .service = "hist_info",
     .market_code = KOSPI_INDICES,
     .columns = INDEX_COLUMNS,
     .summary = "거래소 업종의 일간정보를 반환하는 함수",
     .symbol_doc = "거래소 업종의 코드",
     .result_doc = "업종 일간정보.",
     .codes_doc = &CHG_TYPE_DOC,
     .example = R"("1", "20220101", "20221231")"},
    {.name = "daily_kosdaq_index",
     .worker = "_daily_index",
     .service = "hist_info",
     .market_code = KOSDAQ_INDICES,
     .columns = INDEX_COLUMNS,
     .summary = "코스닥 업종의 일간정보를 반환하는 함수",
     .symbol_doc = "코스닥 업종의 코드",
     .result_doc = "업종 일간정보.",
     .codes_doc = &CHG_TYPE_DOC,
     .example = R"("1", "20220101", "20221231")"},
};

// ---------------------------------------------------------------- the builder

// Worker: (url, symbol, start_date, end_date) -> the formatted table of `columns`.
nb::object fetch_history(Call &call, const ColumnTable &columns) {
    // Read by position, so the order must match WORKER_PARAMS.
    auto [url, symbol, start_date, end_date] = call.args<4>();
    // Both dates go through one call because the default start is documented as a year before the
    // end, and so cannot be worked out without it.
    const auto period = unpack(call.global("_date2dt_startend")(start_date, end_date), 2);
    // The payload carries dates as eight digits whatever form the caller used: "2023-01-31" is
    // sent as "20230131".
    nb::object sdate = period[0].attr("strftime")("%Y%m%d");
    nb::object edate = period[1].attr("strftime")("%Y%m%d");
    nb::dict payload = form({{"jcode", symbol}, {"sdate", sdate}, {"edate", edate}});
    // Each column table in HISTORIES begins with DATE, the column the result is sorted by; a table
    // without it would not fit this worker.
    return call.global("call_api")(
        url, payload, nb::arg("column_info") = column_info(call, columns), nb::arg("sort_key") = "DATE");
}

// Public function: the path of the index's market, or of the stock's market as
// the lookup names it, handed to the worker the module holds under its name.
nb::object route_history(Call &call, const DailyHistory &history) {
    auto [symbol, start_date, end_date] = call.args<3>();
    // Only the chosen branch runs: an index never causes a stock lookup, while a stock's market is
    // looked up at every call, before the history itself is requested.
    nb::object path = history.market_code
                          ? service_path_str(history.market_code, history.service)
                          : stock_path_of(symbol, call.global("get_stock_market")(symbol), history.service);
    // The dates pass through untouched, None included; the worker alone interprets them.
    return call.global(history.worker)(path, symbol, start_date, end_date);
}

// A body receives nothing but the call, so the row travels as a template argument: each row gets a
// function of its own with its number built in.
template <std::size_t row>
nb::object history_worker(Call &call) {
    // Only the columns come from the row, since the path arrives as an argument. That is what lets
    // the two index rows share one worker.
    return fetch_history(call, HISTORIES[row].columns);
}

template <std::size_t row>
nb::object history_function(Call &call) {
    return route_history(call, HISTORIES[row]);
}

// The documentation of a history: summary, service paths, parameters, result
// and column table, code tables, one example call.
std::string history_doc(const char *summary, const std::string &api_urls, const std::string &params,
                        const char *result_doc, const ColumnTable &columns, const std::string *codes_doc,
                        const std::string &example) {
    // The leading std::string makes each + a concatenation rather than arithmetic on literals. The
    // conditional needs its parentheses, as + binds tighter than ?:.
    return std::string(summary) + "\n\n" + api_urls + "\n" + params + PERIOD_PARAMS_DOC +
           ":return pd.DataFrame: " + result_doc + "\n    컬럼은 아래의 표 참조\n\n" + column_doc(columns) +
           (codes_doc ? *codes_doc : "") + "\n##### 예제 코드\n\n>>> import tulvan as tl\n>>> df = tl." + example +
           "\n";
}

// Fills the longer overload from a row; daily_index, which has no row, calls that overload
// directly.
std::string history_doc(const DailyHistory &history) {
    // Has to choose on market_code just as route_history does, or the documented path would differ
    // from the one requested.
    const std::string api_urls = history.market_code ? api_url_doc({service_path(history.market_code, history.service)})
                                                     : stock_api_url_doc(history.service);
    // For daily_kospi_index the last argument becomes daily_kospi_index("1", "20220101",
    // "20221231"), and the longer overload puts ">>> df = tl." before it.
    return history_doc(history.summary,
                       api_urls,
                       std::string(":param str symbol: ") + history.symbol_doc + "\n",
                       history.result_doc,
                       history.columns,
                       history.codes_doc,
                       std::string(history.name) + "(" + history.example + ")");
}

// The public parameters with the path in front. Dates are accepted as any type and left for
// _date2dt_startend to interpret.
const std::vector<Param> WORKER_PARAMS{
    {"url", "str", Type::Str},
    {"symbol", "str", Type::Str},
    {"start_date", "DATE_IN", Type::Any, none_default},
    {"end_date", "DATE_IN", Type::Any, none_default},
};

const std::vector<Param> HISTORY_PARAMS{
    {"symbol", "str", Type::Str},
    {"start_date", "DATE_IN", Type::Any, none_default},
    {"end_date", "DATE_IN", Type::Any, none_default},
};

// Row by row: the worker (before the first function that hands it a path),
// then the public function.
template <std::size_t... rows>
std::vector<Spec> history_specs(std::index_sequence<rows...>) {
    std::vector<Spec> specs;
    auto add = [&](const DailyHistory &history, Body worker, Body function) {
        // Compared as text: two const char pointers would be compared by address, which need not
        // agree for equal names.
        auto is_worker = [&](const Spec &spec) { return std::string_view(spec.name) == history.worker; };
        // When daily_kosdaq_index comes up, _daily_index is already there from daily_kospi_index
        // and is skipped, so the seven rows give six workers and seven public functions, thirteen
        // specs in all.
        if (std::none_of(specs.begin(), specs.end(), is_worker))
            specs.push_back(
                {.name = history.worker, .params = WORKER_PARAMS, .returns = "pd.DataFrame", .body = worker});
        // Runs for every row, whether or not its worker was new. The documentation is composed
        // here once, at load, not at each call.
        specs.push_back({.name = history.name,
                         .params = HISTORY_PARAMS,
                         .returns = "pd.DataFrame",
                         .doc = history_doc(history),
                         .body = function});
    };
    (add(HISTORIES[rows], history_worker<rows>, history_function<rows>), ...);
    return specs;
}

// Must stay below the column tables, code tables and parameter lists: building it reads them all,
// and defined earlier it would read objects not yet constructed. The sequence takes its length
// from HISTORIES, so it follows the array as rows are added.
const std::vector<Spec> HISTORY_SPECS = history_specs(std::make_index_sequence<std::size(HISTORIES)>());

// ---------------------------------------------------------------- daily_index

// The market name picks the index function of that market, looked up at call time.
nb::object daily_index(Call &call) {
    auto [market, symbol, start_date, end_date] = call.args<4>();
    // Names rather than function pointers, so the call goes through whatever the module holds
    // under that name at the time.
    const char *function = is_market(market, KOSPI)    ? "daily_kospi_index"
                           : is_market(market, KOSDAQ) ? "daily_kosdaq_index"
                                                       : nullptr;
    // Relied on not to return: past this line function must not be null.
    if (!function) raise_unknown_market(market);
    // The market is dropped here, as the chosen function's row fixes it. From there the call runs
    // through route_history to _daily_index and on to call_api.
    return call.global(function)(symbol, start_date, end_date);
}

// The service is spelled out for both markets and has to agree with the two index rows, which make
// the actual request. The example carries the function's name itself, since no row supplies it.
const Spec daily_index_spec{
    .name = "daily_index",
    .params =
        {
            {"market", "str", Type::Str},
            {"symbol", "str", Type::Str},
            {"start_date", "DATE_IN", Type::Any, none_default},
            {"end_date", "DATE_IN", Type::Any, none_default},
        },
    .returns = "pd.DataFrame",
    .doc = history_doc(
        "업종의 일간정보를 반환하는 함수",
        api_url_doc({service_path(KOSPI_INDICES, "hist_info"), service_path(KOSDAQ_INDICES, "hist_info")}),
        ":param str market: 업종/지수의 시장 구문 문자열 (\"유가증권\" 또는 \"코스닥\")\n"
        ":param str symbol: 업종의 코드\n",
        "업종 일간정보.", INDEX_COLUMNS, &CHG_TYPE_DOC, R"(daily_index("유가증권", "1", "20220101", "20221231"))"),
    .body = daily_index,
};

}  // namespace

// The bodies find their helpers among the module's globals, so _date2dt_startend, call_api and
// get_stock_market must be imported here under exactly those names; a missing one would surface
// only when a history is called. The workers are registered but left out of the public list.
NB_MODULE(daily, m) {
    Module module(m);
    // __module_order__: kept, value and all, for callers that read it (nothing in the package does)
    module.set("__module_order__", nb::int_(4))
        .all({"daily_stock",
              "daily_block_stock",
              "daily_short_stock",
              "daily_lend_stock",
              "daily_margin_stock",
              "daily_index",
              "daily_kospi_index",
              "daily_kosdaq_index"})
        .from("datetime", {"datetime"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("tulvan._utils", {"_date2dt_startend"})
        .from("tulvan.data._core_", {"call_api"})
        .from("tulvan.data.stock.symbol", {"get_stock_market"})
        .from("tulvan.types", {"DATE_IN"});

    // daily_index may come last, or anywhere: it finds the index functions by name when called,
    // not when registered.
    module.def(HISTORY_SPECS).def({&daily_index_spec});
}
