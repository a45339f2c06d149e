// tulvan.data.stock.rank: market-wide rankings.
//
// The sector rankings list one sector's stocks in the service's order by a
// criterion; the period rankings aggregate a period per broker, per stock
// (block trades, short sales) or per stock and investor type. A period
// ranking asks one market, or both (KOSPI first) and combines their tables.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/markets.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/stock_columns.hpp"
#include "tulvan_native/table.hpp"

#include <string>
#include <string_view>
#include <vector>

using namespace tulvan;

namespace {

using namespace stock_columns;

// ---------------------------------------------------------------- sector rankings: data

// dict_order_key: criterion name -> the code of its field, sent to the service.
// The names are columns of the sector ranking too, so rank_stocks sorts by them.
const Column ORDER_KEYS[] = {VOLUME, AMOUNT, MARKETCAP, CHG_PCT, CLOSE};

// The change columns: the two markets' ranking services order them differently.
constexpr Column PREV_CLOSE{"F03003", "PREV_CLOSE", Col::Int64, "전일종가(수정주가)"};
// computed here from CLOSE and PREV_CLOSE: no field is read for it
constexpr Column COMPUTED_CHG_PCT{"", CHG_PCT.name, CHG_PCT.type, CHG_PCT.label};

// A sector ranking's columns, around its market's order of the change columns.
// The documentation leaves out the ranking's own NAME and NAME_EN.
ColumnTable sector_columns(const ColumnTable &changes) {
    return joined(joined({SYMBOL, OPEN, HIGH, LOW, CLOSE, VOLUME, AMOUNT}, changes), {MARKETCAP, NAME, NAME_EN});
}

const ColumnTable KOSPI_SECTOR_COLUMNS = sector_columns({PREV_CLOSE, COMPUTED_CHG_PCT, CHG_TYPE});
const ColumnTable KOSDAQ_SECTOR_COLUMNS = sector_columns({CHG_TYPE, PREV_CLOSE, COMPUTED_CHG_PCT});

// The columns the ranking takes from the market's stock list, after SYMBOL.
const ColumnTable FROM_STOCK_LIST = {SEC_TYPE, MARKET.labelled("시장유형")};

constexpr const char *SECTOR_SERVICE = "rank";

struct SectorMarket {
    const char *market_code;
    const ColumnTable &columns;
    const char *stock_list;  // the cached stock list the ranking is joined with
};

const SectorMarket KOSPI_SECTOR{KOSPI_STOCKS, KOSPI_SECTOR_COLUMNS, "symbol_kospi_stock"};
const SectorMarket KOSDAQ_SECTOR{KOSDAQ_STOCKS, KOSDAQ_SECTOR_COLUMNS, "symbol_kosdaq_stock"};

// ---------------------------------------------------------------- period rankings: data

const ColumnTable BROKER_COLUMNS = {
    {"BRKCODE", "BROKER", Col::Int64, "회원사 코드"},
    START_DATE,
    END_DATE,
    {"KORBRKNAME", "BROKER_NAME", Col::String, "한글 회원사명"},
    {"BRKNAMEE", "BROKER_NAME_EN", Col::String, "영문 회원사약명"},
    {"BRKBUYVOL", "BROKER_VOLUME_BUY", Col::Int64, "위탁매수 거래량"},
    {"BRKBUYAMT", "BROKER_AMOUNT_BUY", Col::Int64, "위탁매수 거래대금"},
    {"BRKSELLVOL", "BROKER_VOLUME_SELL", Col::Int64, "위탁매도 거래량"},
    {"BRKSELLAMT", "BROKER_AMOUNT_SELL", Col::Int64, "위탁매도 거래대금"},
};

const ColumnTable BLOCK_COLUMNS = {
    SYMBOL,
    START_DATE,
    END_DATE,
    PREHOUR_SUM,
    REGULAR_SUM,
    POSTHOUR_SUM,
    PREHOUR_CLOSING,
    REGULAR,
    POSTHOUR_CLOSING,
    POSTHOUR_SINGLE,
    PREHOUR_BLOCK,
    REGULAR_BLOCK,
    POSTHOUR_BLOCK,
};

const ColumnTable SHORT_COLUMNS = {SYMBOL, START_DATE, END_DATE, VOLUME, AMOUNT, SHORT_VOLUME, SHORT_AMOUNT};

// The investor grid: for each block (in this order; the prefixes do not rise),
// each investor type. Column "<block>_<investor>", field code "<prefix>_<suffix>".
struct GridBlock {
    const char *name;
    const char *prefix;
    const char *meaning;
};

const GridBlock INVESTOR_BLOCKS[] = {
    {"VOLUME_BUY", "F06507", "매수 거래량"},
    {"VOLUME_SELL", "F06505", "매도 거래량"},
    {"VOLUME_NET", "F06508", "순매수 거래량"},
    {"AMOUNT_BUY", "F06510", "매수 거래대금"},
    {"AMOUNT_SELL", "F06509", "매도 거래대금"},
    {"AMOUNT_NET", "F06511", "순매수 거래대금"},
};

struct InvestorType {
    const char *name;
    const char *suffix;
    const char *meaning;
};

const InvestorType INVESTOR_TYPES[] = {
    {"ALL", "12", "총합계"},
    {"INS", "08", "기관 합계"},
    {"IND", "10", "개인 합계"},
    {"FOR", "11", "외국인 합계"},
    {"ETC", "09", "기타법인 합계"},
    {"INS_SEC", "01", "기관 - 금융투자"},
    {"INS_INS", "02", "기관 - 보험"},
    {"INS_ASM", "03", "기관 - 투신"},
    {"INS_BNK", "04", "기관 - 은행"},
    {"INS_OTH", "05", "기관 - 기타금융"},
    {"INS_PNS", "06", "기관 - 연금"},
    {"INS_PEF", "13", "기관 - 사모펀드"},
    {"INS_ETC", "07", "기관 - 미분류"},
    {"FOR_REG", "14", "외인-등록"},
    {"FOR_ETC", "15", "외인-기타"},
};

struct GridEntry {
    std::string code, name, meaning;
};

std::vector<GridEntry> make_investor_grid() {
    std::vector<GridEntry> grid;
    for (const GridBlock &block : INVESTOR_BLOCKS)
        for (const InvestorType &investor : INVESTOR_TYPES)
            grid.push_back({std::string(block.prefix) + "_" + investor.suffix,
                            std::string(block.name) + "_" + investor.name,
                            std::string(block.meaning) + " " + investor.meaning});
    return grid;
}

// Owns the generated texts that the investor column tables point into.
const std::vector<GridEntry> INVESTOR_GRID = make_investor_grid();

ColumnTable with_investor_grid(ColumnTable head) {
    for (const GridEntry &entry : INVESTOR_GRID)
        head.push_back({entry.code.c_str(), entry.name.c_str(), Col::Int64, entry.meaning.c_str()});
    return head;
}

const ColumnTable INVESTOR_COLUMNS = with_investor_grid({SYMBOL, START_DATE, END_DATE});
const ColumnTable SAME_DAY_INVESTOR_COLUMNS = with_investor_grid({SYMBOL});

// ---------------------------------------------------------------- helpers

const char *const MARKET_ERROR = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함";

// How the tables of both markets become one.
using Combine = nb::object (*)(Call &call, nb::handle kospi, nb::handle kosdaq);

// What a period or same-day ranking asks of each market.
struct Query {
    const char *service;
    const ColumnTable &columns;
    const char *sort_key;
    Combine combine;
};

// One market's table, or both markets' combined. Both are asked, KOSPI first,
// before anything is combined: either failing fails the call.
nb::object fetch_by_market(Call &call, const Query &query, nb::handle payload, nb::handle market) {
    nb::object call_api = call.global("call_api");
    nb::list columns = column_info(call, query.columns);
    auto fetch = [&](nb::handle path) {
        return call_api(path, payload, nb::arg("column_info") = columns, nb::arg("sort_key") = query.sort_key);
    };
    if (market.is_none()) {
        nb::object kospi = fetch(stock_path(call.static_str(KOSPI), query.service));
        nb::object kosdaq = fetch(stock_path(call.static_str(KOSDAQ), query.service));
        return query.combine(call, kospi, kosdaq);
    }
    nb::object path = stock_path(market, query.service);
    if (path.is_none()) raise(PyExc_ValueError, MARKET_ERROR);
    return fetch(path);
}

// Per-stock tables: the rows of both markets, in code order.
nb::object concat_by_symbol(Call &call, nb::handle kospi, nb::handle kosdaq) {
    nb::object df = call.global("pd").attr("concat")(nb::make_tuple(kospi, kosdaq));
    df = df.attr("sort_values")("SYMBOL", nb::arg("kind") = "stable");
    return df.attr("reset_index")(nb::arg("drop") = true);
}

struct Period {
    nb::object start, end;

    nb::object sdate() const { return start.attr("strftime")("%Y%m%d"); }
    nb::object edate() const { return end.attr("strftime")("%Y%m%d"); }
};

Period convert_period(const Call &call, nb::handle start_date, nb::handle end_date) {
    const auto dates = unpack(call.global("_date2dt_startend")(start_date, end_date), 2);
    return {dates[0], dates[1]};
}

// ---------------------------------------------------------------- sector rankings

nb::object rank_sector(Call &call, const SectorMarket &market) {
    auto [order_key, sector_symbol] = call.args<2>();
    nb::object order_keys = call.global("dict_order_key");
    if (!contains(order_keys, order_key)) raise(PyExc_ValueError, "알 수 없는 정렬 기준 문자열");

    nb::object criteria_code = order_keys[order_key];
    nb::dict payload = form({{"up_code", sector_symbol}, {"criteria_code", criteria_code}});
    nb::object df = call.global("call_api")(service_path_str(market.market_code, SECTOR_SERVICE),
                                            payload,
                                            nb::arg("column_info") = column_info(call, market.columns));
    // true division: a previous close of 0 gives inf (NaN for 0/0), not an error
    nb::object prev_close = df["PREV_CLOSE"];
    set_column(df, "CHG_PCT", (df["CLOSE"] - prev_close) / prev_close * nb::float_(100.0));

    // a selection is a new table: the cached list stays as it is
    nb::list taken;
    taken.append(nb::str("SYMBOL"));  // the join key
    for (const Column &column : FROM_STOCK_LIST) taken.append(nb::str(column.name));
    nb::object stocks = call.global(market.stock_list)()[taken];
    df = df.attr("merge")(stocks, nb::arg("on") = "SYMBOL");
    return df.attr("reset_index")(nb::arg("drop") = true);
}

nb::object rank_kospi_stocks(Call &call) { return rank_sector(call, KOSPI_SECTOR); }
nb::object rank_kosdaq_stocks(Call &call) { return rank_sector(call, KOSDAQ_SECTOR); }

nb::object rank_stocks(Call &call) {
    auto [order_key] = call.args<1>();
    nb::object kospi = call.global("rank_kospi_stocks")(order_key);
    nb::object kosdaq = call.global("rank_kosdaq_stocks")(order_key);
    // concat places the KOSDAQ rows by column name, in the KOSPI column order
    nb::object df = call.global("pd").attr("concat")(nb::make_tuple(kospi, kosdaq));
    df = df.attr("sort_values")(order_key, nb::arg("ascending") = false, nb::arg("kind") = "stable");
    return df.attr("reset_index")(nb::arg("drop") = true);
}

// ---------------------------------------------------------------- broker aggregates

// The KOSPI value, or the KOSDAQ one where the KOSPI side has none.
nb::object fill_col(Call &call) {
    auto [df, colname] = call.args<2>();
    nb::object kospi = df[colname + nb::str("_KOSPI")];
    nb::object kosdaq = df[colname + nb::str("_KOSDAQ")];
    // plain values (object), as a row-by-row pick would give, not the "string" type
    nb::object picked =
        kospi.attr("astype")("object").attr("where")(kospi.attr("notna")(), kosdaq.attr("astype")("object"));
    set_column(df, colname, picked);
    return nb::borrow(df);
}

// The sum of both markets, a side without the broker counting as 0.
nb::object sum_col(Call &call) {
    auto [df, colname] = call.args<2>();
    nb::object int64 = call.global("np").attr("int64");
    auto side = [&](const char *suffix) {
        return df[colname + nb::str(suffix)].attr("fillna")(0).attr("astype")(int64);
    };
    set_column(df, colname, side("_KOSPI") + side("_KOSDAQ"));
    return nb::borrow(df);
}

const Spec fill_col_spec{
    .name = "fill_col",
    .params = {{"df", "pd.DataFrame"}, {"colname", "str", Type::Str}},
    .returns = "pd.DataFrame",
    .doc = "colname 열을 colname_KOSPI 값으로 채우고, 그 값이 없으면 colname_KOSDAQ 값으로 채움",
    .body = fill_col,
};

const Spec sum_col_spec{
    .name = "sum_col",
    .params = {{"df", "pd.DataFrame"}, {"colname", "str", Type::Str}},
    .returns = "pd.DataFrame",
    .doc = "colname 열을 colname_KOSPI 값과 colname_KOSDAQ 값의 합(없는 값은 0)으로 채움",
    .body = sum_col,
};

// Both markets' broker tables as one: an outer join on BROKER, every text
// column taken from KOSPI where it reports the broker, every number summed.
nb::object combine_brokers(Call &call, nb::handle kospi, nb::handle kosdaq) {
    // nullable integers through the join: a broker missing on one side would
    // otherwise turn the column into floats, inexact above 2**53
    nb::dict nullable;
    for (const Column &column : BROKER_COLUMNS)
        if (column.type == Col::Int64 && std::string_view(column.name) != "BROKER") nullable[column.name] = "Int64";

    nb::object df = call.global("pd").attr("merge")(kospi.attr("astype")(nullable),
                                                    kosdaq.attr("astype")(nullable),
                                                    nb::arg("on") = "BROKER",
                                                    nb::arg("how") = "outer",
                                                    nb::arg("suffixes") = nb::make_tuple("_KOSPI", "_KOSDAQ"));

    nb::object fill = make_nested_function(call, fill_col_spec);
    nb::object sum = make_nested_function(call, sum_col_spec);
    nb::list columns;
    for (const Column &column : BROKER_COLUMNS) {
        columns.append(nb::str(column.name));
        if (std::string_view(column.name) == "BROKER") continue;
        df = (column.type == Col::String ? fill : sum)(df, column.name);
    }
    df = df[columns].attr("sort_values")("BROKER", nb::arg("kind") = "stable");
    return df.attr("reset_index")(nb::arg("drop") = true);
}

const Query BROKER_QUERY{"member_date", BROKER_COLUMNS, "BROKER", combine_brokers};

nb::object rank_broker_stocks(Call &call) {
    auto [start_date, end_date, market] = call.args<3>();
    const Period period = convert_period(call, start_date, end_date);
    nb::dict payload =
        form({{"criteria_code", nb::str("BRKBUYVOL")}, {"sdate", period.sdate()}, {"edate", period.edate()}});
    return fetch_by_market(call, BROKER_QUERY, payload, market);
}

// ---------------------------------------------------------------- block trades and short sales

const Query BLOCK_QUERY{"rank_mass_date", BLOCK_COLUMNS, "SYMBOL", concat_by_symbol};
const Query SHORT_QUERY{"rank_short_date", SHORT_COLUMNS, "SYMBOL", concat_by_symbol};

nb::object rank_block_stocks(Call &call) {
    auto [start_date, end_date, market] = call.args<3>();
    const Period period = convert_period(call, start_date, end_date);
    // the service answers block trades for at most a year; an end before the start passes
    if (nb::cast<long long>((period.end - period.start).attr("days")) > 365)
        raise(PyExc_ValueError, "기간 1년 이하만 조회가능");
    nb::dict payload =
        form({{"criteria_code", nb::str("F33368")}, {"sdate", period.sdate()}, {"edate", period.edate()}});
    return fetch_by_market(call, BLOCK_QUERY, payload, market);
}

nb::object rank_short_stocks(Call &call) {
    auto [start_date, end_date, market] = call.args<3>();
    const Period period = convert_period(call, start_date, end_date);
    nb::dict payload =
        form({{"criteria_code", nb::str("F33094")}, {"sdate", period.sdate()}, {"edate", period.edate()}});
    return fetch_by_market(call, SHORT_QUERY, payload, market);
}

// ---------------------------------------------------------------- investor types

const Query SAME_DAY_INVESTOR_QUERY{"rank_invest", SAME_DAY_INVESTOR_COLUMNS, "SYMBOL", concat_by_symbol};
const Query INVESTOR_QUERY{"rank_invest_date", INVESTOR_COLUMNS, "SYMBOL", concat_by_symbol};

// "VOLUME_NET_INS", the same in both queries
const char *const INVESTOR_CRITERIA_CODE = "F06508_08";

nb::object rank_investor_stocks_today(Call &call) {
    auto [market] = call.args<1>();
    nb::dict payload = form({{"criteria_code", nb::str(INVESTOR_CRITERIA_CODE)}, {"sort_code", nb::str("0")}});
    return fetch_by_market(call, SAME_DAY_INVESTOR_QUERY, payload, market);
}

nb::object rank_investor_stocks(Call &call) {
    auto [start_date, end_date, market] = call.args<3>();
    if (start_date.is_none() && end_date.is_none())
        return call.global("_rank_investor_stocks_today")(nb::arg("market") = market);

    const Period period = convert_period(call, start_date, end_date);
    nb::dict payload = form({{"criteria_code", nb::str(INVESTOR_CRITERIA_CODE)},
                             {"sort_code", nb::str("0")},
                             {"sdate", period.sdate()},
                             {"edate", period.edate()}});
    return fetch_by_market(call, INVESTOR_QUERY, payload, market);
}

// ---------------------------------------------------------------- documentation

// The rankings' documentation writes the numeric types as numpy's (np.int64).

#define ORDER_KEY_PARAM \
    ":param str order_key: 정렬 기준 문자열. 디폴트는 \"MARKETCAP\"\n\n" \
    "    | 정렬 기준 | 의미 |\n" \
    "    |---|---|\n" \
    "    | VOLUME | 거래량 |\n" \
    "    | AMOUNT | 거래금액 |\n" \
    "    | MARKETCAP | 시가총액 |\n" \
    "    | CHG_PCT | 등락률 |\n" \
    "    | CLOSE | 가격 |\n\n"

#define RESULT_DOC ":return pd.DataFrame: 컬럼은 아래의 표 참조\n\n"

#define PERIOD_PARAMS(market_default) \
    ":param DATE_IN start_date: 조회 시작일. 생략하면 조회 종료일의 1년 전\n" \
    ":param DATE_IN end_date: 조회 종료일. 생략하면 호출한 날 (서울 기준)\n" \
    ":param str | None market: \"유가증권\" 또는 \"코스닥\". " market_default "\n"

// The sector ranking's columns: the market's ranking, then the stock list's.
std::string sector_doc(const ColumnTable &columns) {
    return column_doc(joined(columns, FROM_STOCK_LIST), TypeNames::Numpy);
}

const std::string RANK_KOSPI_STOCKS_DOC =
    "코스피 주식 특정 섹터 전종목 정보를 기준 순위별로 정렬하여 출력하는 함수\n\n" ORDER_KEY_PARAM
    ":param str sector_symbol: 코스피 주식 섹터 심볼 문자열. 디폴트는 \"1\" (전종목)\n" RESULT_DOC +
    sector_doc(KOSPI_SECTOR_COLUMNS);

const std::string RANK_KOSDAQ_STOCKS_DOC =
    "코스닥 주식 특정 섹터 전종목 정보를 기준 순위별로 정렬하여 출력하는 함수\n\n" ORDER_KEY_PARAM
    ":param str sector_symbol: 코스닥 주식 섹터 심볼 문자열. 디폴트는 \"1\" (전종목)\n" RESULT_DOC +
    sector_doc(KOSDAQ_SECTOR_COLUMNS);

// rank_stocks has the KOSPI column order.
const std::string RANK_STOCKS_DOC = "주식 전종목 정보를 기준 순위별로 정렬하여 출력하는 함수\n\n" +
                                    stock_api_url_doc(SECTOR_SERVICE) + "\n" ORDER_KEY_PARAM RESULT_DOC +
                                    sector_doc(KOSPI_SECTOR_COLUMNS);

const std::string RANK_BROKER_STOCKS_DOC =
    "회원사별 기간 매매집계 정보를 반환하는 함수\n\n" + stock_api_url_doc(BROKER_QUERY.service) +
    "\n" PERIOD_PARAMS("생략하면 두 시장의 합계") RESULT_DOC + column_doc(BROKER_COLUMNS, TypeNames::Numpy);

const std::string RANK_BLOCK_STOCKS_DOC =
    "종목별 기간 대량매매 정보를 반환하는 함수\n\n"
    "대량매매가 존재하는 종목만 출력.\n"
    "기간 1년 이하만 조회가능.\n\n" +
    stock_api_url_doc(BLOCK_QUERY.service) + "\n" PERIOD_PARAMS("생략하면 두 시장 모두") RESULT_DOC +
    column_doc(BLOCK_COLUMNS, TypeNames::Numpy);

const std::string RANK_SHORT_STOCKS_DOC =
    "종목별 기간 공매도 정보를 반환하는 함수\n\n" + stock_api_url_doc(SHORT_QUERY.service) +
    "\n" PERIOD_PARAMS("생략하면 두 시장 모두") RESULT_DOC + column_doc(SHORT_COLUMNS, TypeNames::Numpy);

const std::string RANK_INVESTOR_STOCKS_TODAY_DOC =
    "종목별 당일 투자자별 매매 정보를 반환하는 함수\n\n"
    "당일 정보는 하루 두 번, 15시 30분 이후와 18시 이후에 갱신됨.\n\n" +
    stock_api_url_doc(SAME_DAY_INVESTOR_QUERY.service) +
    "\n"
    ":param str | None market: \"유가증권\" 또는 \"코스닥\". None이면 두 시장 모두. 디폴트는 None\n" RESULT_DOC +
    column_doc(SAME_DAY_INVESTOR_COLUMNS, TypeNames::Numpy);

const std::string RANK_INVESTOR_STOCKS_DOC =
    "종목별 기간 투자자별 매매 정보를 반환하는 함수\n\n"
    "기간을 주지 않으면 당일 정보를 반환함. 당일 정보는 하루 두 번, 15시 30분 이후와 18시 이후에 갱신됨.\n\n" +
    stock_api_url_doc(INVESTOR_QUERY.service) + "\n" PERIOD_PARAMS("None이면 두 시장 모두. 디폴트는 None") RESULT_DOC +
    column_doc(INVESTOR_COLUMNS, TypeNames::Numpy) +
    "\n"
    ">>> tl.rank_investor_stocks(\"2024-01-02\", \"2024-01-05\", \"유가증권\")\n"
    ">>> tl.rank_investor_stocks(\"2024-01-02\", \"2024-01-05\", \"코스닥\")\n"
    ">>> tl.rank_investor_stocks(\"2024-01-02\", \"2024-01-05\")\n";

// ---------------------------------------------------------------- function descriptions

const Spec rank_kospi_stocks_spec{
    .name = "rank_kospi_stocks",
    .params = {{"order_key", "str", Type::Str, str_default("MARKETCAP")},
               {"sector_symbol", "str", Type::Str, str_default("1")}},
    .returns = "pd.DataFrame",
    .doc = RANK_KOSPI_STOCKS_DOC,
    .body = rank_kospi_stocks,
};

const Spec rank_kosdaq_stocks_spec{
    .name = "rank_kosdaq_stocks",
    .params = {{"order_key", "str", Type::Str, str_default("MARKETCAP")},
               {"sector_symbol", "str", Type::Str, str_default("1")}},
    .returns = "pd.DataFrame",
    .doc = RANK_KOSDAQ_STOCKS_DOC,
    .body = rank_kosdaq_stocks,
};

const Spec rank_stocks_spec{
    .name = "rank_stocks",
    .params = {{"order_key", "str", Type::Str, str_default("MARKETCAP")}},
    .returns = "pd.DataFrame",
    .doc = RANK_STOCKS_DOC,
    .body = rank_stocks,
};

// start_date, end_date, market: none of them tested at the call
const std::vector<Param> PERIOD_PARAMETERS = {
    {"start_date", "DATE_IN", Type::Any, none_default},
    {"end_date", "DATE_IN", Type::Any, none_default},
    {"market", "str | None", Type::Any, none_default},
};

const Spec rank_broker_stocks_spec{
    .name = "rank_broker_stocks",
    .params = PERIOD_PARAMETERS,
    .returns = "pd.DataFrame",
    .doc = RANK_BROKER_STOCKS_DOC,
    .body = rank_broker_stocks,
};

const Spec rank_block_stocks_spec{
    .name = "rank_block_stocks",
    .params = PERIOD_PARAMETERS,
    .returns = "pd.DataFrame",
    .doc = RANK_BLOCK_STOCKS_DOC,
    .body = rank_block_stocks,
};

const Spec rank_short_stocks_spec{
    .name = "rank_short_stocks",
    .params = PERIOD_PARAMETERS,
    .returns = "pd.DataFrame",
    .doc = RANK_SHORT_STOCKS_DOC,
    .body = rank_short_stocks,
};

const Spec _rank_investor_stocks_today_spec{
    .name = "_rank_investor_stocks_today",
    .params = {{"market", "str | None", Type::Any, none_default}},
    .returns = "pd.DataFrame",
    .doc = RANK_INVESTOR_STOCKS_TODAY_DOC,
    .body = rank_investor_stocks_today,
};

const Spec rank_investor_stocks_spec{
    .name = "rank_investor_stocks",
    .params = PERIOD_PARAMETERS,
    .returns = "pd.DataFrame",
    .doc = RANK_INVESTOR_STOCKS_DOC,
    .body = rank_investor_stocks,
};

nb::dict make_dict_order_key() {
    nb::dict order_keys;
    for (const Column &criterion : ORDER_KEYS) order_keys[criterion.name] = nb::str(criterion.code);
    return order_keys;
}

}  // namespace

NB_MODULE(rank, m) {
    Module module(m);
    // __module_order__: kept, value and all, for callers that read it (nothing in the package does)
    module.doc("주식 순위: 섹터별 기준 순위, 회원사별·종목별·투자자별 기간 집계")
        .set("__module_order__", nb::int_(5))
        .all({"rank_stocks",
              "rank_kospi_stocks",
              "rank_kosdaq_stocks",
              "rank_broker_stocks",
              "rank_block_stocks",
              "rank_short_stocks",
              "rank_investor_stocks"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("dateutil.relativedelta", {"relativedelta"})
        .from("tulvan._utils", {"_date2dt_startend"})
        .from("tulvan.data._core_", {"call_api"})
        .from("tulvan.data.stock.symbol", {"symbol_kosdaq_stock", "symbol_kospi_stock"})
        .from("tulvan.types", {"DATE_IN"})
        .set("dict_order_key", make_dict_order_key());

    module.def({&rank_kospi_stocks_spec,
                &rank_kosdaq_stocks_spec,
                &rank_stocks_spec,
                &rank_broker_stocks_spec,
                &rank_block_stocks_spec,
                &rank_short_stocks_spec,
                &_rank_investor_stocks_today_spec,
                &rank_investor_stocks_spec});
}
