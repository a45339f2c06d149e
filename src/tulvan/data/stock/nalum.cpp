// tulvan.data.stock.nalum: within-day data of one stock or index: the order
// book, trade ticks, and 10-second and 1-minute bars.
//
// A public function checks its arguments and picks the service path of the
// market; a private worker builds the request form and the column table and
// hands both to call_api.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/markets.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/stock_columns.hpp"
#include "tulvan_native/table.hpp"

#include <string>
#include <utility>
#include <vector>

using namespace tulvan;

namespace {

// ---------------------------------------------------------------- data

using namespace stock_columns;

// SYMBOL as the order book and the ticks document it.
constexpr Column STOCK_SYMBOL = SYMBOL.labelled("종목 단축코드");

// The order book: ten levels, each an ask, a bid and their remaining
// quantities. A side's field code at level k is its level-1 code plus k - 1.
struct BookSide {
    // Stem of the column name; the level number is appended, so "ASK" becomes ASK1 to ASK10.
    const char *name;
    // Numeric part of the level-1 field code, without the leading "F", so that levels can be
    // reached by plain addition.
    int first_code;
    const char *label;
};

// The order of these rows is the order of the columns within each level, because make_book_levels
// walks them in its inner loop. Moving a row reorders the table that callers get.
const BookSide BOOK_SIDES[] = {
    {"ASK", 14501, "매도호가"},
    {"BID", 14531, "매수호가"},
    {"ASKQTY", 14511, "매도호가잔량"},
    {"BIDQTY", 14541, "매수호가잔량"},
};

// Ten is also the limit of the code arithmetic: an eleventh ASK level would be 14501 + 10 = 14511,
// which is already the code of ASKQTY1. The four sums in book_table are ten-level sums as well and
// would not follow a change here.
constexpr int BOOK_LEVELS = 10;

// A column whose texts are made at load; owns what its Column points into.
struct MadeColumn {
    // Column keeps bare char pointers, so these strings must neither change nor move once a table
    // has been built from them. A short string may keep its text inside the object itself, and
    // then even moving an element leaves the pointer dangling.
    std::string code, name, label;
};

// Level by level, every side: ASK1, BID1, ASKQTY1, BIDQTY1, ASK2, ...
std::vector<MadeColumn> make_book_levels() {
    // Gives 4 x 10 = 40 entries. For BIDQTY at level 3 the code is 14541 + 3 - 1 = 14543, which
    // makes "F14543", "BIDQTY3" and "매수호가잔량3".
    std::vector<MadeColumn> levels;
    for (int level = 1; level <= BOOK_LEVELS; ++level)
        for (const BookSide &side : BOOK_SIDES)
            levels.push_back({"F" + std::to_string(side.first_code + level - 1),
                              side.name + std::to_string(level),
                              side.label + std::to_string(level)});
    return levels;
}

// The documentation gives each side one row for its ten levels: "ASK1 ~ ASK10".
std::vector<MadeColumn> make_book_ranges() {
    // The codes of these rows stay empty because they are text for the documentation: they reach
    // column_doc through QUOTE_DOC_COLUMNS and are not used to read a response.
    const std::string last = std::to_string(BOOK_LEVELS);
    std::vector<MadeColumn> ranges;
    for (const BookSide &side : BOOK_SIDES)
        ranges.push_back({"",
                          std::string(side.name) + "1 ~ " + side.name + last,
                          std::string(side.label) + "1 ~ " + side.label + last});
    return ranges;
}

// Both vectors live as long as the module and are const, which keeps the pointers in the tables
// below valid. They must stay above those tables: objects at namespace scope that need code to run
// are initialised from top to bottom within a file.
const std::vector<MadeColumn> BOOK_LEVEL_COLUMNS = make_book_levels();
const std::vector<MadeColumn> BOOK_RANGES = make_book_ranges();

// ISIN, SYMBOL, the given level columns, then the sums over the ten levels.
ColumnTable book_table(const std::vector<MadeColumn> &levels) {
    // The returned table points into the strings of levels, so the argument has to outlive it; a
    // temporary vector passed here would leave dangling names.
    ColumnTable table = {ISIN.labelled("종목코드"), STOCK_SYMBOL};
    for (const MadeColumn &column : levels)
        table.push_back({column.code.c_str(), column.name.c_str(), Col::Int64, column.label.c_str()});
    // The sums carry the bare names ASKQTY and BIDQTY, which do not clash with the numbered
    // ASKQTY1 or BIDQTY1.
    return joined(table,
                  {
                      {"F14565", "ASKQTY", Col::Int64, "매도10단계호가잔량합"},
                      {"F14567", "BIDQTY", Col::Int64, "매수10단계호가잔량합"},
                      {"F14566", "ASKQTY_CHG", Col::Int64, "매도10단계호가잔량합직전대비"},
                      {"F14568", "BIDQTY_CHG", Col::Int64, "매수10단계호가잔량합직전대비"},
                  });
}

// The table that requests use: 2 identifiers + 40 level columns + 4 sums = 46 columns. Its
// documentation twin below has 2 + 4 + 4 = 10 rows, so a column added in book_table shows up in
// both.
const ColumnTable QUOTE_COLUMNS = book_table(BOOK_LEVEL_COLUMNS);
const ColumnTable QUOTE_DOC_COLUMNS = book_table(BOOK_RANGES);

// ASK, BID, ASKQTY and BIDQTY reuse the level-1 codes of the order book, here as the best quotes
// that come with a tick. SERIAL must stay in the table, since _trade_stock sorts by it.
const ColumnTable TICK_COLUMNS = {
    STOCK_SYMBOL,
    {"F16604", "SERIAL", Col::Int64, "종목별 저장 일련번호"},
    {"F15312", "SESSION", Col::Int64, "장구분"},
    {"F30612", "TIME", Col::Int64, "체결시간"},  // the service's HHMMSSxx, kept as received
    {"F30613", "PRICE", Col::Int64, "체결가"},
    {"F30615", "CHG", Col::Int64, "등락"},
    {"F30616", "CHG_PCT", Col::Float64, "등락율"},
    {"F30614", "CHG_TYPE", Col::Int64, "등락구분"},
    {"F30618", "VOLUME", Col::Int64, "거래량 (동시호가시에는 예상)"},
    {"F30617", "VOLUME_ACC", Col::Int64, "누적거래량 (동시호가시에는 예상)"},
    {"F15023", "AMOUNT_ACC", Col::Int64, "누적거래대금 (정규장만)"},
    {"F15022", "TRADE_TYPE", Col::Int64, "체결성향"},
    {"F14501", "ASK", Col::Int64, "최우선매도호가"},
    {"F14531", "BID", Col::Int64, "최우선매수호가"},
    {"F14511", "ASKQTY", Col::Int64, "최우선매도호가잔량"},
    {"F14541", "BIDQTY", Col::Int64, "최우선매수호가잔량"},
    MARKETCAP,
};

// The bar table: one column, its codes in the 10-second and the 1-minute
// service, its type in the stock and the index tables, its label.
struct BarColumn {
    const char *name;
    // The 10-second and 1-minute codes differ in their suffix, _01 against _02, except for SYMBOL,
    // which has one code for both. Both are empty for TIME, which has no field of its own and is
    // derived from DATETIME.
    const char *code_10s;
    const char *code_1m;
    // Prices and CHG are whole numbers for stocks but fractional for indices, hence two types per
    // column. Volumes and amounts are Int64 in both.
    Col stock_type;
    Col index_type;
    const char *label;
};

// The row order is the column order of the bar tables. A column added here also needs an entry in
// MINUTE_AGGREGATION, or it will be missing from the 1-minute index bars.
const std::vector<BarColumn> BAR_COLUMNS = {
    {"DATETIME", "F20004_01", "F20004_02", Col::DateTime, Col::DateTime, "일시"},  // before TIME, which reads it
    {"DATE", "F20044_01", "F20044_02", Col::DateTime, Col::DateTime, "일자"},
    {"TIME", "", "", Col::Time, Col::Time, "시간"},
    {SYMBOL.name, SYMBOL.code, SYMBOL.code, SYMBOL.type, SYMBOL.type, SYMBOL.label},
    {"OPEN", "F20005_01", "F20005_02", Col::Int64, Col::Float64, "시가"},
    {"HIGH", "F20006_01", "F20006_02", Col::Int64, Col::Float64, "고가"},
    {"LOW", "F20007_01", "F20007_02", Col::Int64, Col::Float64, "저가"},
    {"CLOSE", "F20008_01", "F20008_02", Col::Int64, Col::Float64, "종가"},
    {"VOLUME", "F20010_01", "F20010_02", Col::Int64, Col::Int64, "거래량"},
    {"AMOUNT", "F20011_01", "F20011_02", Col::Int64, Col::Int64, "거래대금"},
    {"VOLUME_ACC", "F20012_01", "F20012_02", Col::Int64, Col::Int64, "누적거래량"},
    {"AMOUNT_ACC", "F20013_01", "F20013_02", Col::Int64, Col::Int64, "누적거래대금"},
    {"CHG", "F20019_01", "F20019_02", Col::Int64, Col::Float64, "전일대비"},
    {"CHG_PCT", "F20041_01", "F20041_02", Col::Float64, Col::Float64, "전일대비율"},
    {"CHG_TYPE", "F20046_01", "F20046_02", Col::Int64, Col::Int64, "전일대비구분"},
};

enum class Interval { TenSeconds, OneMinute };
enum class Instrument { Stock, Index };

// How the 10-second index series folds into 1-minute bars, column by column.
const std::vector<std::pair<const char *, const char *>> MINUTE_AGGREGATION = {
    {"DATE", "last"},
    {"TIME", "first"},  // set again from DATETIME afterwards
    {"SYMBOL", "last"},
    {"OPEN", "first"},
    {"HIGH", "max"},
    {"LOW", "min"},
    {"CLOSE", "last"},
    {"VOLUME", "sum"},
    {"AMOUNT", "sum"},
    {"VOLUME_ACC", "last"},
    {"AMOUNT_ACC", "last"},
    {"CHG", "last"},
    {"CHG_PCT", "last"},
    {"CHG_TYPE", "last"},
};

// Text for signatures and documentation. The parameters that carry it are declared Type::Any, so
// the accepted values are told apart in the function bodies.
const char *const INTERVAL_ANNOTATION = "Literal['10S', '1M']";

// A macro and not a constant, so that it can sit between string literals and be joined with them
// at compile time. It ends in a blank line, so the text after it starts a new paragraph.
#define RAW_DATA_CAUTION "※ 장중 원천 데이터는 거래소 사정에 따라 일부 봉이 누락될 수 있음\n\n"

// ---------------------------------------------------------------- helpers

ColumnTable bar_columns(Interval interval, Instrument instrument) {
    // For TenSeconds and Index, CLOSE becomes code F20008_01 with type Float64; for OneMinute and
    // Stock it becomes F20008_02 with Int64. The table is built afresh at each call, and copying
    // it is cheap in ownership terms because it merely points at texts that live as long as the
    // module.
    ColumnTable table;
    for (const BarColumn &column : BAR_COLUMNS)
        table.push_back({interval == Interval::TenSeconds ? column.code_10s : column.code_1m,
                         column.name,
                         instrument == Instrument::Stock ? column.stock_type : column.index_type,
                         column.label});
    return table;
}

// What the index's 1-minute bars, built here, hold that the table above does not say.
const char *const INDEX_MINUTE_BARS =
    "\n"
    "    1분봉: m 분의 봉은 m 분 초과 m+1 분 이하의 10초봉을 묶는다. 그날 첫 10초봉이 든 봉은 그 10초봉보다\n"
    "    앞선 시각의 봉이라 빠지므로 VOLUME 의 합은 마지막 VOLUME_ACC 보다 작고, 행 번호는 1부터 시작한다.\n"
    "    10초봉이 없는 분의 봉은 VOLUME, AMOUNT 가 0 이고 나머지는 비어 있으며, 그런 봉이 있으면\n"
    "    VOLUME_ACC, AMOUNT_ACC, CHG_TYPE 은 표 전체가 float64 가 된다.\n";

// The bar table and its change-type codes: the same for both intervals.
std::string bar_doc(Instrument instrument) {
    // OneMinute is an arbitrary choice: names, types and labels depend on the instrument alone,
    // and the interval changes nothing but the field codes.
    return column_doc(bar_columns(Interval::OneMinute, instrument)) +
           (instrument == Instrument::Index ? INDEX_MINUTE_BARS : "") + "\n- CHG_TYPE 전일대비구분\n\n" +
           CHG_TYPE_CODES;
}

// The one shape of the three bar workers.
nb::object fetch_bars(Call &call, nb::handle url, nb::handle payload, Interval interval, Instrument instrument) {
    // The sort matters beyond presentation: _nalum_index takes the first row as the earliest one,
    // and its "first" and "last" aggregations depend on rows being in time order.
    return call.global("call_api")(url,
                                   payload,
                                   nb::arg("column_info") = column_info(call, bar_columns(interval, instrument)),
                                   nb::arg("sort_key") = "DATETIME");
}

// Compares with Python's ==, so None or a number is simply unequal and falls through to the
// caller's own error or default branch. The match is exact and case-sensitive: "1m" is not "1M".
bool equals(const Call &call, nb::handle value, const char *text) { return value.equal(call.static_str(text)); }

// ---------------------------------------------------------------- order book

nb::object _quote_stock(Call &call) {
    // The number and order of the unpacked arguments follow .params in the function's Spec, here
    // as in the other bodies; change both together.
    auto [url, symbol] = call.args<2>();
    // squeeze drops axes of length 1. One row by 46 columns becomes a Series indexed by column
    // name, while two rows, or none, remain a DataFrame, so callers must be ready for either type.
    nb::object df = call.global("call_api")(
        url, form({{"jcode", symbol}}), nb::arg("column_info") = column_info(call, QUOTE_COLUMNS));
    // one record becomes a Series; several stay a table
    return df.attr("squeeze")();
}

// The worker has no documentation and is not exported, but it must still be registered, because
// quote_stock finds it by name among the module's globals.
const Spec _quote_stock_spec{
    .name = "_quote_stock",
    .params = {{"url", "str", Type::Str}, {"symbol", "str", Type::Str}},
    .returns = "pd.Series | pd.DataFrame",
    .body = _quote_stock,
};

nb::object quote_stock(Call &call) {
    auto [symbol] = call.args<1>();
    // The market decides the path: a KOSPI stock goes to /stock/m001/hoga_info and a KOSDAQ one to
    // /stock/m003/hoga_info.
    nb::object market = call.global("get_stock_market")(symbol);
    return call.global("_quote_stock")(stock_path_of(symbol, market, "hoga_info"), symbol);
}

// Assembled once at load from QUOTE_DOC_COLUMNS, so it has to stay below that table and above the
// Spec that takes it. The same order holds for the other documentation strings and their tables.
const std::string QUOTE_STOCK_DOC =
    "주식 종목의 현재 10단계 호가를 반환하는 함수\n\n"
    "- API URL\n"
    "    - `/stock/m001/hoga_info` (유가증권)\n"
    "    - `/stock/m003/hoga_info` (코스닥)\n\n"
    ":param str symbol: 주식 종목의 단축 종목코드\n"
    ":return pd.Series | pd.DataFrame: 호가. 응답이 한 건이면 시리즈, 여러 건이면 데이터프레임. "
    "항목은 아래의 표 참조\n\n" +
    column_doc(QUOTE_DOC_COLUMNS) +
    "\n"
    "    단계별 항목은 ASK1, BID1, ASKQTY1, BIDQTY1, ASK2, ... 순서로 놓인다.\n\n"
    "##### 예제 코드\n\n"
    "    import tulvan as tl\n"
    "    tl.quote_stock(\"005930\")\n";

const Spec quote_stock_spec{
    .name = "quote_stock",
    .params = {{"symbol", "str", Type::Str}},
    .returns = "pd.Series | pd.DataFrame",
    .doc = QUOTE_STOCK_DOC,
    .body = quote_stock,
};

// ---------------------------------------------------------------- trade ticks

nb::object _trade_stock(Call &call) {
    auto [url, symbol, count, order] = call.args<4>();
    // the service answers DESC from the latest tick; the table is always oldest first
    return call.global("call_api")(url,
                                   form({{"jcode", symbol}, {"dcnt", count}, {"order", order}}),
                                   nb::arg("column_info") = column_info(call, TICK_COLUMNS),
                                   nb::arg("sort_key") = "SERIAL");
}

const Spec _trade_stock_spec{
    .name = "_trade_stock",
    .params = {{"url", "str", Type::Str},
               {"symbol", "str", Type::Str},
               {"count", "int", Type::Int},
               {"order", "str", Type::Str}},
    .returns = "pd.DataFrame",
    .body = _trade_stock,
};

nb::object trade_stock(Call &call) {
    // count stays a Python object and is compared as one, so a huge integer cannot overflow a C
    // type on the way. 0 and negative numbers raise; 1 is the smallest count accepted.
    auto [symbol, count, loc] = call.args<3>();
    // both tests come before the market lookup, so a wrong call sends nothing
    if (count <= nb::int_(0)) raise(PyExc_ValueError, "count는 양의 정수");
    if (!equals(call, loc, "open") && !equals(call, loc, "last"))
        raise(PyExc_ValueError, "loc는 문자열 open 또는 last");
    // loc chooses which end of the day the count starts from, not the order of the result. With
    // count 10, "last" sends DESC and gets the ten latest ticks, "open" sends ASC and gets the
    // first ten; both tables come back by rising SERIAL.
    nb::str order(equals(call, loc, "last") ? "DESC" : "ASC");
    nb::object market = call.global("get_stock_market")(symbol);
    return call.global("_trade_stock")(stock_path_of(symbol, market, "tick_info"), symbol, count, order);
}

const std::string TRADE_STOCK_DOC =
    "주식 종목의 체결(틱) 데이터를 반환하는 함수\n\n"
    "- API URL\n"
    "    - `/stock/m001/tick_info` (유가증권)\n"
    "    - `/stock/m003/tick_info` (코스닥)\n\n"
    ":param str symbol: 주식 종목의 단축 종목코드\n"
    ":param int count: 체결 데이터 개수 (양의 정수)\n"
    ":param str loc: \"open\" 이면 장 시작부터, \"last\" 이면 최근 체결부터 거꾸로. 디폴트는 \"last\"\n"
    ":return pd.DataFrame: 체결 데이터 (SERIAL 증가순). 컬럼은 아래의 표 참조\n\n" +
    column_doc(TICK_COLUMNS) +
    "\n"
    "- SESSION 장구분\n\n"
    "    | 값 | 의미 |\n"
    "    |---|---|\n"
    "    | 0 | 장전 |\n"
    "    | 1 | 동시호가(예상체결가) |\n"
    "    | 2 | 접속 |\n"
    "    | 3 | 시간외단일가 동시 |\n"
    "    | 4 | 시간외단일 접속 |\n"
    "    | 5 | BuyIn동시 |\n"
    "    | 6 | BuyIn접속 |\n\n"
    "- CHG_TYPE 등락구분\n\n" +
    CHG_TYPE_CODES +
    "\n- TRADE_TYPE 체결성향\n\n"
    "    | 값 | 의미 |\n"
    "    |---|---|\n"
    "    | 1 | B |\n"
    "    | 2 | BB |\n"
    "    | 3 | 동시 |\n"
    "    | 4 | S |\n"
    "    | 5 | SS |\n"
    "    | 9 | 대량 |\n"
    "    | 10 | 바스켓 |\n"
    "    | 11 | 신고대량 |\n"
    "    | 27 | 경매매 |\n\n"
    "##### 예제 코드\n\n"
    "    import tulvan as tl\n"
    "    tl.trade_stock(\"005930\", 10)  # 최근 10건\n"
    "    tl.trade_stock(\"005930\", 10, loc=\"open\")  # 장 시작부터 10건\n";

const Spec trade_stock_spec{
    .name = "trade_stock",
    .params = {{"symbol", "str", Type::Str},
               {"count", "int", Type::Int},
               {"loc", "str", Type::Str, str_default("last")}},
    .returns = "pd.DataFrame",
    .doc = TRADE_STOCK_DOC,
    .body = trade_stock,
};

// ---------------------------------------------------------------- stock bars

nb::object _nalum_stock_10s(Call &call) {
    auto [url, symbol] = call.args<2>();
    // the service answers for today only: no date travels
    return fetch_bars(call, url, form({{"jcode", symbol}}), Interval::TenSeconds, Instrument::Stock);
}

const Spec _nalum_stock_10s_spec{
    .name = "_nalum_stock_10s",
    .params = {{"url", "str", Type::Str}, {"symbol", "str", Type::Str}},
    .returns = "pd.DataFrame",
    .body = _nalum_stock_10s,
};

nb::object _nalum_stock_1m(Call &call) {
    auto [url, symbol, date] = call.args<3>();
    // The service expects the day as eight digits, so 2023-01-02 travels as "20230102". None is
    // turned into today by _date2dt, which is why the caller can pass its date on unconverted.
    nb::object edate = call.global("_date2dt")(date).attr("strftime")("%Y%m%d");
    return fetch_bars(call, url, form({{"jcode", symbol}, {"edate", edate}}), Interval::OneMinute, Instrument::Stock);
}

const Spec _nalum_stock_1m_spec{
    .name = "_nalum_stock_1m",
    .params = {{"url", "str", Type::Str}, {"symbol", "str", Type::Str}, {"date", "DATE_IN"}},
    .returns = "pd.DataFrame",
    .body = _nalum_stock_1m,
};

nb::object nalum_stock(Call &call) {
    auto [symbol, date, interval] = call.args<3>();
    nb::object market = call.global("get_stock_market")(symbol);
    // "today" is the exchange's day (_date2dt of None), looked up at each call
    nb::object date2dt = call.global("_date2dt");
    // Both sides go through the same conversion, so today's date counts as today in whatever
    // accepted form it is given. None skips the conversion. This runs for "1M" too, so a date that
    // cannot be converted fails here already.
    const bool possible_10s = date.is_none() || date2dt(date).equal(date2dt(nb::none()));
    if (equals(call, interval, "10S")) {
        // The 10-second request carries no date, so without this test a past day would silently be
        // answered with today's bars.
        if (!possible_10s) raise(PyExc_ValueError, "과거일자는 10초 데이터를 제공하지 않음");
        return call.global("_nalum_stock_10s")(stock_path_of(symbol, market, "nalum_info"), symbol);
    }
    if (equals(call, interval, "1M"))
        return call.global("_nalum_stock_1m")(stock_path_of(symbol, market, "nalum_date"), symbol, date);
    // raise does not return, so the function needs no value after it.
    raise(PyExc_ValueError, "interval 인수는 \"10S\", \"1M\" 두 가지만 가능.");
}

const std::string NALUM_STOCK_DOC =
    "주식 종목의 장중 10초봉 또는 1분봉 데이터를 반환하는 함수\n\n" RAW_DATA_CAUTION
    "- API URL\n"
    "    - `/stock/m001/nalum_info`, `/stock/m003/nalum_info` (10초봉, 유가증권/코스닥)\n"
    "    - `/stock/m001/nalum_date`, `/stock/m003/nalum_date` (1분봉, 유가증권/코스닥)\n\n"
    ":param str symbol: 주식 종목의 단축 종목코드\n"
    ":param DATE_IN date: 일자. None 이면 오늘 (서울 기준). 디폴트는 None\n"
    ":param Literal['10S', '1M'] interval: \"10S\" 는 10초봉 (오늘만 가능), \"1M\" 은 1분봉. 디폴트는 \"1M\"\n"
    ":return pd.DataFrame: 장중 봉 데이터 (DATETIME 증가순). 컬럼은 아래의 표 참조\n\n" +
    bar_doc(Instrument::Stock) +
    "\n##### 예제 코드\n\n"
    "    import tulvan as tl\n"
    "    tl.nalum_stock(\"005930\")  # 오늘의 1분봉\n"
    "    tl.nalum_stock(\"005930\", interval=\"10S\")  # 오늘의 10초봉\n"
    "    tl.nalum_stock(\"005930\", \"20230102\")  # 2023-01-02 의 1분봉\n";

// date and interval are Type::Any because date may be None or any of several kinds of value, and
// interval gets its own error message in the body.
const Spec nalum_stock_spec{
    .name = "nalum_stock",
    .params = {{"symbol", "str", Type::Str},
               {"date", "DATE_IN", Type::Any, none_default},
               {"interval", INTERVAL_ANNOTATION, Type::Any, str_default("1M")}},
    .returns = "pd.DataFrame",
    .doc = NALUM_STOCK_DOC,
    .body = nalum_stock,
};

// ---------------------------------------------------------------- index bars

// The service has only 10-second index bars; 1-minute bars are built from them.
nb::object _nalum_index(Call &call) {
    auto [url, symbol, interval] = call.args<3>();
    nb::object df = fetch_bars(call, url, form({{"jcode", symbol}}), Interval::TenSeconds, Instrument::Index);
    // Read before resampling, while the raw rows are still at hand; it is the cut-off for the
    // filter at the end. It needs at least one row, as iloc[0] on an empty column raises
    // IndexError.
    nb::object start_dt = df["DATETIME"].attr("iloc")[0];
    if (!equals(call, interval, "1M")) return df;

    // agg keeps just the columns named in this dict, in its order, and reset_index puts DATETIME
    // in front, which restores the order of BAR_COLUMNS. Example: with rows from 09:00:10 on,
    // those up to 09:01:00 form the bar labelled 09:00, which lies before 09:00:10 and is dropped.
    // The rows from 09:01:10 to 09:02:00 form the bar 09:01, which is the first one returned and
    // has row label 1.
    nb::dict aggregation;
    for (const auto &[column, how] : MINUTE_AGGREGATION) aggregation[column] = how;
    // bins m < DATETIME <= m + 1 minute, labelled m; a minute without rows still gets a bar
    nb::object bars = df.attr("set_index")("DATETIME")
                          .attr("resample")("1min", nb::arg("closed") = "right")
                          .attr("agg")(aggregation)
                          .attr("reset_index")();
    // The aggregated value would be the time of the first 10-second row, such as 09:01:10, and
    // empty for a minute without rows. Taking it from the bar's label gives 09:01:00 and keeps
    // TIME in step with DATETIME.
    set_column(bars, "TIME", bars["DATETIME"].attr("dt").attr("time"));
    // the first bar is labelled before the first raw row: it goes, the row labels stay
    return bars[bars["DATETIME"].attr("ge")(start_dt)];
}

const Spec _nalum_index_spec{
    .name = "_nalum_index",
    .params = {{"url", "str", Type::Str},
               {"symbol", "str", Type::Str},
               {"interval", INTERVAL_ANNOTATION, Type::Any, str_default("1M")}},
    .returns = "pd.DataFrame",
    .body = _nalum_index,
};

// An index of one market: a fixed path, no lookup.
nb::object index_bars(Call &call, const char *market_code) {
    // Reads the arguments of whichever public function called it, so both of those must declare
    // symbol and interval in this order.
    auto [symbol, interval] = call.args<2>();
    return call.global("_nalum_index")(
        service_path_str(market_code, "nalum_info"), symbol, nb::arg("interval") = interval);
}

// A Spec body receives nothing but the Call, so each market gets a thin function of its own that
// fixes the market code.
nb::object nalum_kospi_index(Call &call) { return index_bars(call, KOSPI_INDICES); }
nb::object nalum_kosdaq_index(Call &call) { return index_bars(call, KOSDAQ_INDICES); }

// examples is appended as it stands, so its lines must already be indented by four spaces and end
// in a newline.
std::string index_bars_doc(const char *summary, const char *market_code, const char *examples) {
    return std::string(summary) + "\n\n" RAW_DATA_CAUTION + api_url_doc({service_path(market_code, "nalum_info")}) +
           "\n"
           ":param str symbol: 업종/지수 코드\n"
           ":param Literal['10S', '1M'] interval: \"10S\" 는 10초봉, \"1M\" 은 10초봉으로 만든 1분봉. 디폴트는 \"1M\"\n"
           ":return pd.DataFrame: 오늘의 장중 봉 데이터 (DATETIME 증가순). 컬럼은 아래의 표 참조\n\n" +
           bar_doc(Instrument::Index) + "\n##### 예제 코드\n\n    import tulvan as tl\n" + examples;
}

const std::string NALUM_KOSPI_INDEX_DOC =
    index_bars_doc("코스피(유가증권) 업종/지수의 오늘 장중 10초봉 또는 1분봉 데이터를 반환하는 함수", KOSPI_INDICES,
                   "    tl.nalum_kospi_index(\"1\")  # 1분봉\n"
                   "    tl.nalum_kospi_index(\"1\", interval=\"10S\")  # 10초봉\n");

const Spec nalum_kospi_index_spec{
    .name = "nalum_kospi_index",
    .params = {{"symbol", "str", Type::Str}, {"interval", INTERVAL_ANNOTATION, Type::Any, str_default("1M")}},
    .returns = "pd.DataFrame",
    .doc = NALUM_KOSPI_INDEX_DOC,
    .body = nalum_kospi_index,
};

const std::string NALUM_KOSDAQ_INDEX_DOC =
    index_bars_doc("코스닥 업종/지수의 오늘 장중 10초봉 또는 1분봉 데이터를 반환하는 함수", KOSDAQ_INDICES,
                   "    tl.nalum_kosdaq_index(\"1\")  # 1분봉\n"
                   "    tl.nalum_kosdaq_index(\"1\", interval=\"10S\")  # 10초봉\n");

const Spec nalum_kosdaq_index_spec{
    .name = "nalum_kosdaq_index",
    .params = {{"symbol", "str", Type::Str}, {"interval", INTERVAL_ANNOTATION, Type::Any, str_default("1M")}},
    .returns = "pd.DataFrame",
    .doc = NALUM_KOSDAQ_INDEX_DOC,
    .body = nalum_kosdaq_index,
};

nb::object nalum_index(Call &call) {
    auto [market, symbol, interval] = call.args<3>();
    // Hands over to the public per-market functions by name, so the path and the default handling
    // live in one place. An unknown market raises before any request is sent.
    if (is_market(market, KOSPI)) return call.global("nalum_kospi_index")(symbol, interval);
    if (is_market(market, KOSDAQ)) return call.global("nalum_kosdaq_index")(symbol, interval);
    raise_unknown_market(market);
}

const std::string NALUM_INDEX_DOC =
    "업종/지수의 오늘 장중 10초봉 또는 1분봉 데이터를 반환하는 함수\n\n" RAW_DATA_CAUTION
    "- API URL\n"
    "    - `/stock/m002/nalum_info` (유가증권)\n"
    "    - `/stock/m004/nalum_info` (코스닥)\n\n"
    ":param str market: 시장 이름 (\"유가증권\" 또는 \"코스닥\")\n"
    ":param str symbol: 업종/지수 코드\n"
    ":param Literal['10S', '1M'] interval: \"10S\" 는 10초봉, \"1M\" 은 10초봉으로 만든 1분봉. 디폴트는 \"1M\"\n"
    ":return pd.DataFrame: 오늘의 장중 봉 데이터 (DATETIME 증가순). 컬럼은 아래의 표 참조\n\n" +
    bar_doc(Instrument::Index) +
    "\n##### 예제 코드\n\n"
    "    import tulvan as tl\n"
    "    tl.nalum_index(\"유가증권\", \"1\")  # 1분봉\n"
    "    tl.nalum_index(\"코스닥\", \"1\", interval=\"10S\")  # 10초봉\n";

const Spec nalum_index_spec{
    .name = "nalum_index",
    .params = {{"market", "str", Type::Str},
               {"symbol", "str", Type::Str},
               {"interval", INTERVAL_ANNOTATION, Type::Any, str_default("1M")}},
    .returns = "pd.DataFrame",
    .doc = NALUM_INDEX_DOC,
    .body = nalum_index,
};

}  // namespace

// Runs once at import. The names imported here are what call.global looks up later: _date2dt,
// call_api and get_stock_market must be present, or the functions fail when called, not when the
// module loads.
NB_MODULE(nalum, m) {
    Module module(m);
    // __module_order__: kept, value and all, for callers that read it (nothing in the package does)
    module.doc("주식 종목별, 업종/지수별 장중 정보 (호가, 체결, 10초봉, 1분봉) 제공")
        .set("__module_order__", nb::int_(3))
        .all({"nalum_stock", "quote_stock", "trade_stock", "nalum_index", "nalum_kospi_index", "nalum_kosdaq_index"})
        .import("datetime", "dt")
        .from("datetime", {"datetime", "time"})
        .from("typing", {"Literal"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("tulvan._utils", {"DATE_IN", "_date2dt"})
        .from("tulvan.data._core_", {"call_api"})
        .from("tulvan.data.stock.symbol", {"get_stock_market"});

    // Public functions and workers are registered alike, since the public ones reach the workers
    // through the module. A new function needs an entry here, and one in the .all list above if it
    // is to be exported.
    module.def({&_quote_stock_spec,
                &quote_stock_spec,
                &_trade_stock_spec,
                &trade_stock_spec,
                &_nalum_stock_10s_spec,
                &_nalum_stock_1m_spec,
                &nalum_stock_spec,
                &_nalum_index_spec,
                &nalum_kospi_index_spec,
                &nalum_kosdaq_index_spec,
                &nalum_index_spec});
}
