// tulvan.data.stock.daily: the daily histories of one stock or one sector index.
//
// Every history has the same shape: a public function finds the service path
// (from the stock's market, or fixed for an index) and hands it to a
// module-level worker, which converts the period, builds the request form and
// asks call_api for the table of its column table. The workers differ only in
// that column table, the public stock functions only in service and worker.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/markets.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/table.hpp"

#include <string>

namespace nb = nanobind;
using namespace tulvan;

namespace {

// ---------------------------------------------------------------- shared shapes

// Worker: (url, symbol, start_date, end_date) -> the formatted table of `columns`.
template <const ColumnTable &columns>
nb::object daily_worker(Call &call) {
    nb::handle url = call[0], symbol = call[1];
    const auto period = unpack(call.global("_date2dt_startend")(call[2], call[3]), 2);
    nb::object sdate = period[0].attr("strftime")("%Y%m%d");
    nb::object edate = period[1].attr("strftime")("%Y%m%d");
    nb::dict payload = form({{"jcode", symbol}, {"sdate", sdate}, {"edate", edate}});
    return call.global("call_api")(url, payload, nb::arg("column_info") = column_info(call, columns),
                                   nb::arg("sort_key") = "DATE");
}

// A public stock history: its service and the worker that asks it.
struct StockHistory {
    const char *service;
    const char *worker;
};

// The stock's market picks the path; the worker is looked up at call time, so
// the public function calls whatever the module holds under that name.
template <const StockHistory &history>
nb::object stock_history(Call &call) {
    nb::handle symbol = call[0];
    nb::object market = call.global("get_stock_market")(symbol);
    return call.global(history.worker)(stock_path_of(symbol, market, history.service), symbol, call[1], call[2]);
}

// A public index history of one market: a fixed path, no lookup.
template <const char *path>
nb::object index_history(Call &call) {
    return call.global("_daily_index")(nb::str(path), call[0], call[1], call[2]);
}

const std::vector<Param> WORKER_PARAMS{
    {"url", "str", Type::Str},
    {"symbol", "str", Type::Str},
    {"start_date", "DATE_IN", Type::Any, none_default},
    {"end_date", "DATE_IN", Type::Any, none_default},
};

const std::vector<Param> STOCK_PARAMS{
    {"symbol", "str", Type::Str},
    {"start_date", "DATE_IN", Type::Any, none_default},
    {"end_date", "DATE_IN", Type::Any, none_default},
};

// Documentation pieces every public function shares.
#define PERIOD_PARAMS_DOC \
    ":param DATE_IN start_date: 조회 시작일 문자열.\n" \
    "    생략하면 조회 종료일로부터 1년 전 날짜.\n" \
    ":param DATE_IN end_date: 조회 종료일 문자열.\n" \
    "    생략하면 함수를 호출한 시점의 날짜.\n"

#define STOCK_PARAMS_DOC ":param str symbol: 주식 종목의 단축 종목코드\n" PERIOD_PARAMS_DOC

const std::string CHG_TYPE_DOC = std::string("- CHG_TYPE 등락구분\n\n") + CHG_TYPE_CODES;

// ---------------------------------------------------------------- daily_stock

const ColumnTable PRICE_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
    {"F15009", "OPEN", Col::Int64, "시가(수정주가)"},
    {"F15010", "HIGH", Col::Int64, "고가(수정주가)"},
    {"F15011", "LOW", Col::Int64, "저가(수정주가)"},
    {"F15001", "CLOSE", Col::Int64, "종가(수정주가)"},
    {"F15015", "VOLUME", Col::Int64, "거래량"},
    {"F15023", "AMOUNT", Col::Int64, "거래대금"},
    {"F15472", "CHG", Col::Int64, "등락(수정주가)"},
    {"F15004", "CHG_PCT", Col::Float64, "등락률(수정주가)"},
    {"F15006", "CHG_TYPE", Col::Int64, "등락구분(수정주가)"},
    {"F16073", "EX_EVENT", Col::String, "락구분"},
    {"F30704", "OPEN_NOTADJ", Col::Int64, "시가(실제가)"},
    {"F30705", "HIGH_NOTADJ", Col::Int64, "고가(실제가)"},
    {"F30706", "LOW_NOTADJ", Col::Int64, "저가(실제가)"},
    {"F30700", "CLOSE_NOTADJ", Col::Int64, "종가(실제가)"},
    {"F30701", "CHG_NOTADJ", Col::Int64, "등락(실제가)"},
    {"F30702", "CHG_PCT_NOTADJ", Col::Float64, "등락률(실제가)"},
    {"F30703", "CHG_TYPE_NOTADJ", Col::String, "등락구분(실제가)"},
    {"F15028", "MARKETCAP", Col::Int64, "시가총액"},
    {"F16143", "SHARES", Col::Int64, "상장주식수"},
};

const Spec _daily_stock_spec{
    .name = "_daily_stock",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<PRICE_COLUMNS>,
};

constexpr StockHistory PRICE_HISTORY{"hist_info", "_daily_stock"};

const std::string DAILY_STOCK_DOC =
    "주식 종목의 일간정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m001/hist_info`\n"
    "    - `/stock/m003/hist_info`\n"
    "\n" STOCK_PARAMS_DOC
    ":return pd.DataFrame: 주식 종목의 일간정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(PRICE_COLUMNS) +
    "\n" +
    CHG_TYPE_DOC +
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
    "    | 99 | 기타 |\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_stock(\"005930\", \"20220101\", \"20221231\")\n";

const Spec daily_stock_spec{
    .name = "daily_stock",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_STOCK_DOC,
    .body = stock_history<PRICE_HISTORY>,
};

// ---------------------------------------------------------------- daily_block_stock

const ColumnTable BLOCK_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
    {"F15001", "CLOSE", Col::Int64, "종가"},
    {"F30712", "POSTHOUR_PRICE", Col::Int64, "시간외단일가"},
    {"F15015", "VOLUME", Col::Int64, "총거래량"},
    {"F33371", "PREHOUR_SUM", Col::Int64, "장전 시간외 총거래량"},
    {"F33372", "REGULAR_SUM", Col::Int64, "정규장 총거래량"},
    {"F33373", "POSTHOUR_SUM", Col::Int64, "장마감 시간외 총거래량"},
    {"F30600", "PREHOUR_CLOSING", Col::Int64, "장전 시간외 종가 거래량 (08:30~08:40)"},
    {"F15292", "REGULAR", Col::Int64, "정규장 거래량 (09:00~15:30)"},
    {"F15041", "POSTHOUR_CLOSING", Col::Int64, "장마감 종가 거래량 (15:40~16:00)"},
    {"F30718", "POSTHOUR_SINGLE", Col::Int64, "장마감 단일가 거래량 (16:00~18:00)"},
    {"F30601", "PREHOUR_BLOCK", Col::Int64, "장전 시간외 대량매매 거래량 (08:00~09:00)"},
    {"F30696", "REGULAR_BLOCK", Col::Int64, "정규장 대량매매 거래량 (09:00~15:30)"},
    {"F15085", "POSTHOUR_BLOCK", Col::Int64, "장마감 시간외 대량매매 거래량 (15:40~18:00)"},
};

const Spec _daily_block_stock_spec{
    .name = "_daily_block_stock",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<BLOCK_COLUMNS>,
};

constexpr StockHistory BLOCK_HISTORY{"mass_hist_info", "_daily_block_stock"};

const std::string DAILY_BLOCK_STOCK_DOC =
    "주식 종목의 일자별 대량매매 정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m001/mass_hist_info`\n"
    "    - `/stock/m003/mass_hist_info`\n"
    "\n" STOCK_PARAMS_DOC
    ":return pd.DataFrame: 주식 종목의 일자별 대량매매 정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(BLOCK_COLUMNS) +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_block_stock(\"005930\", \"2023-01-01\", \"2023-01-31\")\n";

const Spec daily_block_stock_spec{
    .name = "daily_block_stock",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_BLOCK_STOCK_DOC,
    .body = stock_history<BLOCK_HISTORY>,
};

// ---------------------------------------------------------------- daily_short_stock

const ColumnTable SHORT_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
    {"F15015", "VOLUME", Col::Int64, "거래량"},
    {"F15023", "AMOUNT", Col::Int64, "거래대금"},
    {"F33094", "SHORT_VOLUME", Col::Int64, "공매도 거래량"},
    {"F33095", "SHORT_AMOUNT", Col::Int64, "공매도 거래대금"},
    {"F19296", "SHORT_VOLUME_ACC", Col::Int64, "공매도 잔고수량"},
    {"F19297", "SHORT_AMOUNT_ACC", Col::Int64, "공매도 잔고금액"},
    {"F19298", "SHORT_RATIO", Col::Float64, "공매도 잔고비중"},
    {"F33291", "SHORT_AVG_PRICE", Col::Int64, "공매도 단순평균단가"},
};

const Spec _daily_short_stock_spec{
    .name = "_daily_short_stock",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<SHORT_COLUMNS>,
};

constexpr StockHistory SHORT_HISTORY{"short_hist_info", "_daily_short_stock"};

const std::string DAILY_SHORT_STOCK_DOC =
    "주식 종목의 일자별 공매도 정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m001/short_hist_info`\n"
    "    - `/stock/m003/short_hist_info`\n"
    "\n" STOCK_PARAMS_DOC
    ":return pd.DataFrame: 주식 종목의 공매도 정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(SHORT_COLUMNS) +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_short_stock(\"005930\", \"2023-01-01\", \"2023-01-31\")\n";

const Spec daily_short_stock_spec{
    .name = "daily_short_stock",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_SHORT_STOCK_DOC,
    .body = stock_history<SHORT_HISTORY>,
};

// ---------------------------------------------------------------- daily_lend_stock

// LEND_RATIO is an integer column, unlike the other ratios.
const ColumnTable LEND_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
    {"F34929", "LEND_VOLUME_NEW", Col::Int64, "대차 금일 신규 거래량"},
    {"F34930", "LEND_VOLUME_REPAY", Col::Int64, "대차 금일 상환 거래량"},
    {"F14214", "LEND_VOLUME_CHG", Col::Int64, "대차 잔고량 전일대비"},
    {"F31813", "LEND_VOLUME_PREV", Col::Int64, "전일 대차 잔고량"},
    {"F14212", "LEND_VOLUME_ACC", Col::Int64, "대차 잔고량"},
    {"F14216", "LEND_RATIO", Col::Int64, "대차잔고비율"},
    {"F14213", "LEND_AMOUNT_ACC", Col::Int64, "대차 잔고금액"},
    {"F14215", "LEND_AMOUNT_CHG", Col::Int64, "대차 잔고금액 전일대비"},
};

const Spec _daily_lend_stock_spec{
    .name = "_daily_lend_stock",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<LEND_COLUMNS>,
};

constexpr StockHistory LEND_HISTORY{"loan_hist_info", "_daily_lend_stock"};

const std::string DAILY_LEND_STOCK_DOC =
    "주식 종목의 일자별 대차잔고 정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m001/loan_hist_info`\n"
    "    - `/stock/m003/loan_hist_info`\n"
    "\n" STOCK_PARAMS_DOC
    ":return pd.DataFrame: 주식 종목의 대차잔고 정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(LEND_COLUMNS) +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_lend_stock(\"005930\", \"2023-01-01\", \"2023-01-31\")\n";

const Spec daily_lend_stock_spec{
    .name = "daily_lend_stock",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_LEND_STOCK_DOC,
    .body = stock_history<LEND_HISTORY>,
};

// ---------------------------------------------------------------- daily_margin_stock

const ColumnTable MARGIN_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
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

const Spec _daily_margin_stock_spec{
    .name = "_daily_margin_stock",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<MARGIN_COLUMNS>,
};

constexpr StockHistory MARGIN_HISTORY{"credit_hist_info", "_daily_margin_stock"};

const std::string DAILY_MARGIN_STOCK_DOC =
    "주식 종목의 일자별 신용잔고 및 대주 정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m001/credit_hist_info`\n"
    "    - `/stock/m003/credit_hist_info`\n"
    "\n" STOCK_PARAMS_DOC
    ":return pd.DataFrame: 주식 종목의 신용잔고 및 대주 정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(MARGIN_COLUMNS) +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_margin_stock(\"005930\", \"2023-01-01\", \"2023-01-31\")\n";

const Spec daily_margin_stock_spec{
    .name = "daily_margin_stock",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_MARGIN_STOCK_DOC,
    .body = stock_history<MARGIN_HISTORY>,
};

// ---------------------------------------------------------------- index histories

// Index levels and changes are floating-point; there are no actual-price columns.
const ColumnTable INDEX_COLUMNS{
    {"F12506", "DATE", Col::DateTime, "날짜"},
    {"F16013", "SYMBOL", Col::String, "단축코드"},
    {"F15009", "OPEN", Col::Float64, "시가"},
    {"F15010", "HIGH", Col::Float64, "고가"},
    {"F15011", "LOW", Col::Float64, "저가"},
    {"F15001", "CLOSE", Col::Float64, "현재가"},
    {"F15015", "VOLUME", Col::Int64, "거래량"},
    {"F15023", "AMOUNT", Col::Int64, "거래대금"},
    {"F15472", "CHG", Col::Float64, "등락"},
    {"F15004", "CHG_PCT", Col::Float64, "등락률"},
    {"F15006", "CHG_TYPE", Col::Int64, "등락구분"},
    {"F15028", "MARKETCAP", Col::Int64, "시가총액"},
    {"F16143", "SHARES", Col::Int64, "상장주식수"},
    {"F06023", "FOREIGN_RATIO", Col::Float64, "당일외국인보유율"},
    {"F30812", "FLOAT_MARKETCAP", Col::Int64, "유동시가총액"},
    {"F18417", "FLOAT_SHARES", Col::Int64, "유동주식수"},
    {"F33094", "SHORT_VOLUME", Col::Int64, "공매도거래수량"},
    {"F33095", "SHORT_AMOUNT", Col::Int64, "공매도거래대금"},
};

constexpr char KOSPI_INDEX_PATH[] = "/stock/m002/hist_info";
constexpr char KOSDAQ_INDEX_PATH[] = "/stock/m004/hist_info";

const std::string INDEX_RETURN_DOC =
    ":return pd.DataFrame: 업종 일간정보.\n"
    "    컬럼은 아래의 표 참조\n"
    "\n" +
    column_doc(INDEX_COLUMNS) + "\n" + CHG_TYPE_DOC;

const Spec _daily_index_spec{
    .name = "_daily_index",
    .params = WORKER_PARAMS,
    .returns = "pd.DataFrame",
    .body = daily_worker<INDEX_COLUMNS>,
};

const std::string DAILY_KOSPI_INDEX_DOC =
    "거래소 업종의 일간정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m002/hist_info`\n"
    "\n"
    ":param str symbol: 거래소 업종의 코드\n" PERIOD_PARAMS_DOC +
    INDEX_RETURN_DOC +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_kospi_index(\"1\", \"20220101\", \"20221231\")\n";

const Spec daily_kospi_index_spec{
    .name = "daily_kospi_index",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_KOSPI_INDEX_DOC,
    .body = index_history<KOSPI_INDEX_PATH>,
};

const std::string DAILY_KOSDAQ_INDEX_DOC =
    "코스닥 업종의 일간정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m004/hist_info`\n"
    "\n"
    ":param str symbol: 코스닥 업종의 코드\n" PERIOD_PARAMS_DOC +
    INDEX_RETURN_DOC +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_kosdaq_index(\"1\", \"20220101\", \"20221231\")\n";

const Spec daily_kosdaq_index_spec{
    .name = "daily_kosdaq_index",
    .params = STOCK_PARAMS,
    .returns = "pd.DataFrame",
    .doc = DAILY_KOSDAQ_INDEX_DOC,
    .body = index_history<KOSDAQ_INDEX_PATH>,
};

// The market name picks the index function of that market, looked up at call time.
nb::object daily_index_body(Call &call) {
    nb::handle market = call[0];
    const char *function = is_market(market, KOSPI)    ? "daily_kospi_index"
                           : is_market(market, KOSDAQ) ? "daily_kosdaq_index"
                                                       : nullptr;
    if (!function) raise_unknown_market(market);
    return call.global(function)(call[1], call[2], call[3]);
}

const std::string DAILY_INDEX_DOC =
    "업종의 일간정보를 반환하는 함수\n"
    "\n"
    "- API URL\n"
    "    - `/stock/m002/hist_info`\n"
    "    - `/stock/m004/hist_info`\n"
    "\n"
    ":param str market: 업종/지수의 시장 구문 문자열 (\"유가증권\" 또는 \"코스닥\")\n"
    ":param str symbol: 업종의 코드\n" PERIOD_PARAMS_DOC +
    INDEX_RETURN_DOC +
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df = tl.daily_index(\"유가증권\", \"1\", \"20220101\", \"20221231\")\n";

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
    .doc = DAILY_INDEX_DOC,
    .body = daily_index_body,
};

}  // namespace

NB_MODULE(daily, m) {
    Module module(m);
    module.set("__module_order__", nb::int_(4))
        .all({"daily_stock", "daily_block_stock", "daily_short_stock", "daily_lend_stock", "daily_margin_stock",
              "daily_index", "daily_kospi_index", "daily_kosdaq_index"})
        .from("datetime", {"datetime"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("tulvan._utils", {"_date2dt_startend"})
        .from("tulvan.data._core_", {"call_api"})
        .from("tulvan.data.stock.symbol", {"get_stock_market"})
        .from("tulvan.types", {"DATE_IN"});

    module.def({&_daily_stock_spec, &daily_stock_spec, &_daily_block_stock_spec, &daily_block_stock_spec,
                &_daily_short_stock_spec, &daily_short_stock_spec, &_daily_lend_stock_spec, &daily_lend_stock_spec,
                &_daily_margin_stock_spec, &daily_margin_stock_spec, &_daily_index_spec, &daily_kospi_index_spec,
                &daily_kosdaq_index_spec, &daily_index_spec});
}
