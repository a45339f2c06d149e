// tulvan.data.stock.symbol: the code lists of both markets, the market lookup
// that routes every per-stock query, and the name searches.
//
// Every public function is memoised for the life of the process (functools.cache),
// so each list is fetched at most once, and the same table is handed to every caller.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/markets.hpp"
#include "tulvan_native/messages.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/stock_columns.hpp"
#include "tulvan_native/table.hpp"

#include <string>

using namespace tulvan;

namespace {

// ---------------------------------------------------------------- data

using namespace stock_columns;

// Serves both the fetch, through column_info, and the generated documentation, so a change here
// alters both. MARKET is listed too, although stock_list writes its values after the fetch.
const ColumnTable STOCK_LIST_COLUMNS = {
    ISIN,
    SYMBOL.labelled("단축 종목코드"),
    NAME.labelled("한글 종목명 (공백 제거)"),
    NAME_EN.labelled("영문 종목명"),
    SEC_TYPE,
    {"F18070", "ADMIN_ISSUE", Col::Int64, "시장조치"},
    MARKET,
};

// Has no MARKET entry: the per-market index lists are fetched without one, and symbol_index adds
// the column when it joins them.
const ColumnTable INDEX_LIST_COLUMNS = {
    SYMBOL.labelled("업종 코드"),
    NAME.labelled("한글 업종명 (공백 제거)"),
    NAME_EN.labelled("영문 업종명"),
};

// The joined index list's columns, for its documentation and selection; never fetched.
const ColumnTable JOINED_INDEX_COLUMNS = joined(INDEX_LIST_COLUMNS, {MARKET});

// Documentation text only, shared by the stock list docs and the get_stock_type doc. The code does
// not check SEC_TYPE values against it, so a code absent from this table is still returned as it
// came.
constexpr char SEC_TYPE_CODES[] =
    "    | 코드 | 의미 |\n"
    "    |---|---|\n"
    "    | ST | 주권(주식) |\n"
    "    | EF | 상장지수펀드 (ETF: Exchange Traded Fund) |\n"
    "    | EN | 상장지수증권 (ETN: Exchange Traded Note) |\n"
    "    | FS | 외국주권 |\n"
    "    | DR | 주식예탁증서 (DR: Depository Receipt) |\n"
    "    | RT | 부동산투자회사 |\n"
    "    | IF | 사회간접자본투융자회사 |\n"
    "    | MF | 증권투자회사 |\n"
    "    | SC | 선박투자회사 |\n";

constexpr char ADMIN_ISSUE_CODES[] =
    "    | 값 | 의미 |\n"
    "    |---|---|\n"
    "    | 0 | 정상 |\n"
    "    | 10 | 시초가산출 |\n"
    "    | 20 | 투자주의 |\n"
    "    | 21 | 투자경고 |\n"
    "    | 22 | 투자위험 |\n"
    "    | 30 | 불성실공시 |\n"
    "    | 40 | 투자유의 |\n"
    "    | 50 | 관리지정 |\n"
    "    | 60 | 거래정지 |\n"
    "    | 61 | 거래중단 |\n"
    "    | 70 | 정리매매 |\n"
    "    | 80 | 단기과열 |\n"
    "    | 89 | 공매도금지 |\n"
    "    | 91 | 기타 |\n";

// ---------------------------------------------------------------- helpers

nb::object without_blanks(nb::handle names) {
    // With regex off the pattern is one literal space, so "AB C D" becomes "ABCD" while tabs and
    // other kinds of whitespace stay. A missing name stays missing.
    return names.attr("str").attr("replace")(" ", "", nb::arg("regex") = false);
}

// The stock list of a market, its name written into MARKET.
nb::object stock_list(Call &call, const char *market) {
    // The same string selects the request path and becomes the MARKET value, so the two cannot
    // disagree.
    nb::object name = call.static_str(market);
    nb::object df = call.global("call_api")(stock_path(name, "code_info"),
                                            nb::arg("column_info") = column_info(call, STOCK_LIST_COLUMNS),
                                            nb::arg("sort_key") = "ISIN");
    // A single string is spread over every row; the cast that follows gives the column pandas'
    // string dtype instead of whatever dtype the plain assignment chose.
    set_column(df, "MARKET", name);
    set_column(df, "MARKET", df["MARKET"].attr("astype")("string"));
    set_column(df, "NAME", without_blanks(df["NAME"]));
    return df;
}

// Unlike stock_list this passes no sort key and writes no MARKET column; symbol_index relies on
// adding that itself.
nb::object index_list(Call &call, const char *market_code) {
    nb::object df = call.global("call_api")(service_path_str(market_code, "code_info"),
                                            nb::arg("column_info") = column_info(call, INDEX_LIST_COLUMNS));
    set_column(df, "NAME", without_blanks(df["NAME"]));
    return df;
}

// Shared by both per-symbol lookups, so an unknown code gives the same ValueError text from
// either. Being noreturn, it lets get_stock_market end without a return statement.
[[noreturn]] void raise_unknown_symbol(nb::handle symbol) {
    raise(PyExc_ValueError, format(std::string(messages::UNKNOWN_SYMBOL).c_str(), symbol));
}

// Missing symbols do not count as a match, and any() over an empty list is false, so an empty
// table simply means the symbol is not listed.
bool lists_symbol(nb::handle df, nb::handle symbol) { return is_true(df["SYMBOL"].attr("eq")(symbol).attr("any")()); }

// Keeps the rows whose blank-free name matches every word, read as a pattern.
nb::object search(Call &call, nb::object df) {
    // Each pass filters what the previous one left, so the words combine as AND and their order
    // does not change the result. With no words the loop is skipped and the table passed in is
    // returned itself, not a copy.
    for (nb::handle word : call.varargs()) {
        // Formats the word as an f-string with an empty format spec would, so a word that is not a
        // string is turned into text: 12 searches for "12".
        nb::object text = nb::steal(PyObject_Format(word.ptr(), nb::str("").ptr()));
        // A null result means the word's own formatting raised; the Python error is already set
        // and python_error carries it on to the caller.
        if (!text.is_valid()) throw nb::python_error();
        // str.match anchors at the start of the name, so the leading ".*" is what lets a word
        // match in the middle. The word is not escaped: "." stands for any character. Since names
        // hold no spaces, a word with a literal space in it finds nothing.
        nb::object pattern = nb::str(".*") + text + nb::str(".*");
        // A missing name counts as no match, which keeps the mask purely true or false and usable
        // for selecting rows.
        nb::object matches = df["NAME"].attr("str").attr("match")(pattern, nb::arg("na") = false);
        // Selection builds a new table, so the memoised one that came in is left as it was.
        // Resetting the index renumbers the surviving rows from 0.
        df = df[matches].attr("reset_index")(nb::arg("drop") = true);
    }
    return df;
}

// ---------------------------------------------------------------- functions

nb::object symbol_kospi_stock(Call &call) { return stock_list(call, KOSPI); }
nb::object symbol_kosdaq_stock(Call &call) { return stock_list(call, KOSDAQ); }

nb::object symbol_stock(Call &call) {
    // Looked up by name in the module, which yields the memoised versions, so the join reuses
    // lists that were already fetched.
    nb::object kospi = call.global("symbol_kospi_stock")();
    nb::object kosdaq = call.global("symbol_kosdaq_stock")();
    nb::object df = call.global("pd").attr("concat")(nb::make_tuple(kospi, kosdaq));
    // Sorting by ISIN mixes the rows of the two markets. Both inputs number their rows from their
    // own start, so the joined labels repeat and are out of order until the reset.
    df = df.attr("sort_values")("ISIN").attr("reset_index")(nb::arg("drop") = true);
    set_column(df, "NAME", without_blanks(df["NAME"]));
    return df;
}

// The second market's list is asked for only when the first does not hold the symbol, so a hit in
// the first costs at most one fetch. functools.cache stores results but not exceptions, so an
// unknown symbol is searched for again on each call, in the lists already held.
nb::object get_stock_market(Call &call) {
    auto [symbol] = call.args<1>();
    if (lists_symbol(call.global("symbol_kospi_stock")(), symbol)) return call.static_str(KOSPI);
    if (lists_symbol(call.global("symbol_kosdaq_stock")(), symbol)) return call.static_str(KOSDAQ);
    raise_unknown_symbol(symbol);
}

nb::object get_stock_type(Call &call) {
    auto [symbol] = call.args<1>();
    nb::object df = call.global("symbol_stock")();
    // A missing SYMBOL may compare as missing rather than false; fillna turns that into false so
    // that the mask can select rows.
    nb::object rows = df[df["SYMBOL"].attr("eq")(symbol).attr("fillna")(false)];
    // Exactly one row must match. A symbol found in no row and one found in two both end in the
    // same unknown-symbol error.
    if (nb::len(rows) != 1) raise_unknown_symbol(symbol);
    // Taken by position, because the selected row keeps its label from the full table: a match at
    // row 7 is still labelled 7, not 0.
    nb::object sec_type = rows["SEC_TYPE"].attr("iloc")[0];
    // None is let through and returned as None. Any other value that is not a string, such as
    // pandas' NA marker, raises a TypeError naming its type.
    if (!sec_type.is_none() && !PyUnicode_Check(sec_type.ptr())) {
        // the text of a host type test, word for word: callers match it
        PyErr_Format(PyExc_TypeError, messages::EXPECTED_TYPE, "str", Py_TYPE(sec_type.ptr())->tp_name);
        throw nb::python_error();
    }
    return sec_type;
}

nb::object symbol_search_stock(Call &call) { return search(call, call.global("symbol_stock")()); }

nb::object symbol_kospi_index(Call &call) { return index_list(call, KOSPI_INDICES); }
nb::object symbol_kosdaq_index(Call &call) { return index_list(call, KOSDAQ_INDICES); }

// Writes MARKET into the memoised per-market lists, as the joined list always has.
nb::object symbol_index(Call &call) {
    nb::object kospi = call.global("symbol_kospi_index")();
    // set_column changes the memoised table in place, so a table a caller got earlier from
    // symbol_kospi_index gains the MARKET column once symbol_index has run.
    set_column(kospi, "MARKET", call.static_str(KOSPI));
    nb::object kosdaq = call.global("symbol_kosdaq_index")();
    set_column(kosdaq, "MARKET", call.static_str(KOSDAQ));
    // The order of the tuple is the order of the result: there is no sort here, so all rows of the
    // first market precede those of the second.
    nb::object df = call.global("pd").attr("concat")(nb::make_tuple(kospi, kosdaq));
    df = df.attr("reset_index")(nb::arg("drop") = true);
    nb::list columns;
    for (const Column &column : JOINED_INDEX_COLUMNS) columns.append(column.name);
    return df[columns];
}

nb::object symbol_search_index(Call &call) { return search(call, call.global("symbol_index")()); }

// ---------------------------------------------------------------- specs

std::string stock_list_doc(const char *summary, const std::string &api_urls) {
    // Joins summary, request addresses, column table and the two code tables in that order. The
    // API addresses come in ready-made because the per-market docs and the joined doc build them
    // differently.
    return std::string(summary) + "\n\n" + api_urls +
           "\n"
           ":return pd.DataFrame: 주식 종목 리스트. 컬럼은 아래의 표 참조\n\n" +
           column_doc(STOCK_LIST_COLUMNS) + "\n- SEC_TYPE 증권그룹\n\n" + SEC_TYPE_CODES +
           "\n- ADMIN_ISSUE 시장조치\n\n" + ADMIN_ISSUE_CODES;
}

std::string index_list_doc(const char *summary, const char *market_code) {
    return std::string(summary) + "\n\n" + api_url_doc({service_path(market_code, "code_info")}) +
           "\n"
           ":return pd.DataFrame: 업종/지수 리스트. 컬럼은 아래의 표 참조\n\n" +
           column_doc(INDEX_LIST_COLUMNS);
}

// Defined ahead of the spec that reads it: objects at namespace scope in one source file are
// initialised from top to bottom, so the spec would otherwise see an unbuilt string. The other
// generated docs follow the same order.
const std::string KOSPI_STOCK_DOC = stock_list_doc("코스피(유가증권) 주식 종목 리스트를 반환하는 함수",
                                                   api_url_doc({service_path(KOSPI_STOCKS, "code_info")}));

const Spec symbol_kospi_stock_spec{
    .name = "symbol_kospi_stock",
    .returns = "pd.DataFrame",
    .doc = KOSPI_STOCK_DOC,
    .body = symbol_kospi_stock,
};

const std::string KOSDAQ_STOCK_DOC =
    stock_list_doc("코스닥 주식 종목 리스트를 반환하는 함수", api_url_doc({service_path(KOSDAQ_STOCKS, "code_info")}));

const Spec symbol_kosdaq_stock_spec{
    .name = "symbol_kosdaq_stock",
    .returns = "pd.DataFrame",
    .doc = KOSDAQ_STOCK_DOC,
    .body = symbol_kosdaq_stock,
};

const std::string STOCK_DOC = stock_list_doc(
    "코스피(유가증권)와 코스닥 전체 주식 종목 리스트를 ISIN 순서로 반환하는 함수", stock_api_url_doc("code_info"));

const Spec symbol_stock_spec{
    .name = "symbol_stock",
    .returns = "pd.DataFrame",
    .doc = STOCK_DOC,
    .body = symbol_stock,
};

const Spec get_stock_market_spec{
    .name = "get_stock_market",
    .params = {{"symbol", "str", Type::Str}},
    .returns = "str",
    .doc = R"(주식 종목이 속한 시장 이름을 반환하는 함수

:param str symbol: 주식 종목의 단축 종목코드
:return str: 시장 이름 ("유가증권" 또는 "코스닥")

##### 예제 코드

    import tulvan as tl
    tl.get_stock_market("005930")  # "유가증권"
    tl.get_stock_market("000250")  # "코스닥"
)",
    .body = get_stock_market,
};

const std::string STOCK_TYPE_DOC = std::string(
                                       "주식 종목의 증권그룹(SEC_TYPE) 코드를 반환하는 함수\n\n"
                                       ":param str symbol: 주식 종목의 단축 종목코드\n"
                                       ":return str: 증권그룹 코드. 아래의 표 참조\n\n") +
                                   SEC_TYPE_CODES +
                                   "\n##### 예제 코드\n\n"
                                   "    import tulvan as tl\n"
                                   "    tl.get_stock_type(\"005930\")  # \"ST\"\n"
                                   "    tl.get_stock_type(\"000250\")\n";

const Spec get_stock_type_spec{
    .name = "get_stock_type",
    .params = {{"symbol", "str", Type::Str}},
    .returns = "str",
    .doc = STOCK_TYPE_DOC,
    .body = get_stock_type,
};

// Declares no fixed parameters; the words arrive as varargs, which search reads. The memoisation
// keys on them in order, so the same two words swapped are a separate cache entry.
const Spec symbol_search_stock_spec{
    .name = "symbol_search_stock",
    .returns = "pd.DataFrame",
    .doc = R"(주식 종목명을 검색하는 함수

종목명(공백 제거)에 검색어가 모두 포함된 종목을 반환한다. 검색어는 정규식 조각으로 해석한다.
검색어가 없으면 전체 주식 종목 리스트를 반환한다.

:param str keyword_list: 검색어 (여러 개 가능)
:return pd.DataFrame: 검색된 주식 종목 리스트. 컬럼은 symbol_stock 과 같음

##### 예제 코드

    import tulvan as tl
    tl.symbol_search_stock("한국")
    tl.symbol_search_stock("한국", "금융")
)",
    .body = symbol_search_stock,
    .varargs = "keyword_list",
    .varargs_annotation = "str",
};

const std::string INDEX_DOC =
    "코스피(유가증권)와 코스닥 전체 업종/지수 리스트를 반환하는 함수\n\n" +
    api_url_doc({service_path(KOSPI_INDICES, "code_info"), service_path(KOSDAQ_INDICES, "code_info")}) +
    "\n"
    ":return pd.DataFrame: 업종/지수 리스트 (유가증권 먼저). 컬럼은 아래의 표 참조\n\n" +
    column_doc(JOINED_INDEX_COLUMNS);

const Spec symbol_index_spec{
    .name = "symbol_index",
    .returns = "pd.DataFrame",
    .doc = INDEX_DOC,
    .body = symbol_index,
};

const std::string KOSPI_INDEX_DOC = index_list_doc("코스피(유가증권) 업종/지수 리스트를 반환하는 함수", KOSPI_INDICES);

const Spec symbol_kospi_index_spec{
    .name = "symbol_kospi_index",
    .returns = "pd.DataFrame",
    .doc = KOSPI_INDEX_DOC,
    .body = symbol_kospi_index,
};

const std::string KOSDAQ_INDEX_DOC = index_list_doc("코스닥 업종/지수 리스트를 반환하는 함수", KOSDAQ_INDICES);

const Spec symbol_kosdaq_index_spec{
    .name = "symbol_kosdaq_index",
    .returns = "pd.DataFrame",
    .doc = KOSDAQ_INDEX_DOC,
    .body = symbol_kosdaq_index,
};

const Spec symbol_search_index_spec{
    .name = "symbol_search_index",
    .returns = "pd.DataFrame",
    .doc = R"(업종/지수명을 검색하는 함수

업종명(공백 제거)에 검색어가 모두 포함된 업종을 반환한다. 검색어는 정규식 조각으로 해석한다.
검색어가 없으면 전체 업종/지수 리스트를 반환한다.

:param str keyword_list: 검색어 (여러 개 가능)
:return pd.DataFrame: 검색된 업종/지수 리스트. 컬럼은 symbol_index 와 같음

##### 예제 코드

    import tulvan as tl
    tl.symbol_search_index("동일가중")
)",
    .body = symbol_search_index,
    .varargs = "keyword_list",
    .varargs_annotation = "str",
};

}  // namespace

NB_MODULE(symbol, m) {
    Module module(m);
    // __module_order__: kept, value and all, for callers that read it (nothing in the package does)
    module.set("__module_order__", nb::int_(1))
        .all({"symbol_stock",
              "symbol_kospi_stock",
              "symbol_kosdaq_stock",
              "get_stock_market",
              "get_stock_type",
              "symbol_search_stock",
              "symbol_index",
              "symbol_kospi_index",
              "symbol_kosdaq_index",
              "symbol_search_index"})
        .from("functools", {"cache"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .from("tulvan.data._core_", {"call_api"});

    // Can be read only after the imports above have put functools.cache into the module.
    nb::object cache = module.global("cache");
    // Each function is wrapped before it is stored under its spec's name, the name the bodies look
    // up, so calls between these functions go through the cache as well. The lookups happen when a
    // body runs, so the order of this list does not matter.
    for (const Spec *spec : {&symbol_kospi_stock_spec,
                             &symbol_kosdaq_stock_spec,
                             &symbol_stock_spec,
                             &symbol_kospi_index_spec,
                             &symbol_kosdaq_index_spec,
                             &symbol_index_spec,
                             &get_stock_market_spec,
                             &get_stock_type_spec,
                             &symbol_search_stock_spec,
                             &symbol_search_index_spec})
        module.set(spec->name, cache(module.function(*spec)));
}
