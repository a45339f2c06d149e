// The indicator functions: each one is a row of data (an Indicator), and one
// engine binds, tests, copies, selects the input series, calls the library
// and writes or joins the result for all of them.
//
// Adding an indicator is three small steps:
//   1. src/tulvan/analysis/stock/ta/<category>/<module>.cpp holds its row and
//      its registration, nothing else:
//
//          #include "tulvan_native/indicator.hpp"
//          using namespace tulvan::ta;
//          namespace {
//          constexpr const char *CLOSE[] = {"CLOSE"};
//          const Indicator ROW{
//              .name = "kama",                 // also the library function called
//              .args = {columns(CLOSE), integer("fast", 2), integer("offset", 0)},
//              .doc = columns_doc("Title", "An introducing sentence.", {":param int fast: ...", ...}),
//          };
//          }  // namespace
//          NB_MODULE(_rotel, m) { define<ROW>(m); }
//
//      `args` are the parameters between `df` and `inplace`, in signature
//      order; the engine adds `df` first and `inplace` last. A new category
//      directory also needs an `__init__.py` with a docstring.
//   2. One line in src/tulvan/analysis/stock/ta/__init__.py:
//          from tulvan.analysis.stock.ta.moving_average._rotel import kama
//   3. One or two rows in tests/ta_reference.py: the wrapper's call and the
//      library called directly as the wrapper should call it.
//
// The pieces a row is made of (declared below):
//   inputs    columns(LIST), columns() (empty), column(), required_column("column_a"), value(),
//             first_column_only(columns(LIST))
//   settings  integer, real (any real number), optional_float, text, optional_text, flag, literal;
//             passed_as(arg, "scalar") under another library name, not_passed(arg) to keep it back
//   results   .shape = Joined (the default), Named, Out (with out_column or optional_out_column,
//             .unnamed for a None name, .fixed = {{"asint", false}}), Crossing (two out columns)
//   module    .module_doc, .typing = "Optional" or "Literal", .exported = false (no __all__)
//   doc       columns_doc (the short example), joined_doc (an example session listing the
//             columns added) or session_doc (an example session written out in full)
//
// This header is included by every indicator module: keep it to declarations.
#pragma once

#include "tulvan_native/function.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tulvan::ta {

// Where the result goes.
enum class Shape : std::uint8_t {
    Joined,    // pd.concat([df, result], axis=1): a new table, the caller's never changes
    Named,     // df[result.name] = result, into the table worked on
    Out,       // df[out_column] = result, into the table worked on
    Crossing,  // two flag columns computed with pandas alone (no library call)
};

// What the engine does with an argument.
enum class Role : std::uint8_t {
    Series,       // a column name: that column's series is a positional input
    SeriesList,   // a list of column names: one positional series per name, in list order
    FirstSeries,  // a list of column names: only the first name's series (none for an empty list)
    Value,        // a positional input as it is
    Keyword,      // a keyword of the library call
    Kept,         // bound and tested, but not handed on
    OutColumn,    // the name of a column written (Out: one; Crossing: up, then down)
};

struct Arg {
    Param param;
    Role role = Role::Keyword;
    const char *keyword = nullptr;  // the library's name for a Keyword, when it is not the parameter's
};

// A keyword the wrapper always passes with the same value (above's asint=False).
struct FixedKeyword {
    const char *name;
    bool value;
};

struct Indicator {
    const char *name;           // the function, and the library function of the same name
    std::vector<Arg> args;      // between df and inplace, in signature order
    Shape shape = Shape::Joined;
    std::string doc;            // the function's documentation text
    std::vector<FixedKeyword> fixed = {};
    // Out: the column written when the out column is None, a str.format
    // template over the arguments by name ("SMA_{length}").
    const char *unnamed = nullptr;
    const char *module_doc = nullptr;  // default: "<name> 지표\n\n"
    const char *typing = nullptr;      // a name the annotations need from typing ("Optional", "Literal")
    bool exported = true;              // the module lists the function in __all__
};

// ------------------------------------------------------------ inputs

// `columns`: a list of column names with a default list (or the empty list).
template <std::size_t N>
constexpr Arg columns(const char *const (&defaults)[N]) {
    return {{"columns", "list[str]", Type::List, str_list_default(defaults)}, Role::SeriesList};
}
constexpr Arg columns() { return {{"columns", "list[str]", Type::List, empty_list_default}, Role::SeriesList}; }
// Only the first listed column is handed on.
constexpr Arg first_column_only(Arg list) {
    list.role = Role::FirstSeries;
    return list;
}
// `column`: one column name, "CLOSE" unless said otherwise.
constexpr Arg column(const char *fallback = "CLOSE") {
    return {{"column", "str", Type::Str, str_default(fallback)}, Role::Series};
}
// A required column name (`column_a`, `column_b`, or `column` beside `value`).
constexpr Arg required_column(const char *name) { return {{name, "str", Type::Str}, Role::Series}; }
// `value`: any real number, handed on as a float after the column's series
// (the crossing signals make a level series of it).
constexpr Arg value() { return {{"value", "float", Type::Real}, Role::Value}; }

// ------------------------------------------------------------ keywords

constexpr Arg integer(const char *name, long long fallback) {
    return {{name, "int", Type::Int, int_default(fallback)}};
}
// Any real number, converted to a new float.
constexpr Arg real(const char *name, double fallback) { return {{name, "float", Type::Real, float_default(fallback)}}; }
// Exactly a float, or None (the default).
constexpr Arg optional_float(const char *name) { return {{name, "Optional[float]", Type::Float, none_default}}; }
constexpr Arg text(const char *name, const char *fallback) { return {{name, "str", Type::Str, str_default(fallback)}}; }
constexpr Arg optional_text(const char *name) { return {{name, "Optional[str]", Type::Str, none_default}}; }
// Not tested.
constexpr Arg flag(const char *name, bool fallback) {
    return {{name, "bool", Type::Any, fallback ? true_default : false_default}};
}
// Not tested; the annotation is the Literal text ("Literal['exp', 'lin']").
constexpr Arg literal(const char *name, const char *annotation, const char *fallback) {
    return {{name, annotation, Type::Any, str_default(fallback)}};
}
// The library takes the value under another name.
constexpr Arg passed_as(Arg arg, const char *keyword) {
    arg.keyword = keyword;
    return arg;
}
// Taken and tested, never handed to the library.
constexpr Arg not_passed(Arg arg) {
    arg.role = Role::Kept;
    return arg;
}

// ------------------------------------------------------------ outputs

constexpr Arg out_column(const char *name, const char *fallback) {
    return {{name, "str", Type::Str, str_default(fallback)}, Role::OutColumn};
}
// None: the column is named by the row's `unnamed` template.
constexpr Arg optional_out_column(const char *name) {
    return {{name, "Optional[str]", Type::Str, none_default}, Role::OutColumn};
}

// ------------------------------------------------------------ documentation

// The documentation text of a `columns` indicator whose result is joined: the
// title, an introduction, the lines of the parameters between `columns` and
// `inplace`, then the fixed lines on df, columns, inplace and the result and
// the short example that fetches a price table.
std::string columns_doc(const char *title, const char *introduction,
                        std::initializer_list<const char *> param_lines = {});

// The documentation text of an indicator whose result is joined, with an
// example session: the title, the lines that introduce the indicator (a
// description, formulas; "" for a blank line), the fixed line on df, the lines
// of the input and the parameters in signature order, the fixed lines on
// inplace and the result and the lines under them (`returned`), and an example
// that fetches the price table of "005930" from `start` to `end`, calls the
// indicator on it (with `arguments` after the table, if any) and lists the
// columns it adds after the table's 21 (`added`, as the library names them),
// then, with `ten_rows`, shows the call that prints their last ten rows.
struct JoinedDoc {
    const char *title;
    std::vector<const char *> about = {};
    std::vector<const char *> params = {};
    std::vector<const char *> added = {};
    const char *start = "20220101";
    const char *end = "20221231";
    std::vector<const char *> returned = {};
    const char *arguments = nullptr;  // "length=5"
    bool ten_rows = false;
};
std::string joined_doc(const char *name, const JoinedDoc &doc);

// The documentation text of an indicator shown by an example session: the
// title on the first line, a description when there is one, the parameter
// lines, the result line and, under the example heading, the session as typed
// (">>> " lines) followed by what it prints, if anything.
struct SessionDoc {
    const char *title;
    const char *description = nullptr;
    std::vector<const char *> params;
    const char *returns;
    std::vector<const char *> session;
};
std::string session_doc(const SessionDoc &doc);

// Lines that several indicators' documentation texts share.
inline constexpr char DOC_DF[] = ":param pd.DataFrame df: 가격 데이터를 포함한 pandas 데이터프레임";
inline constexpr char DOC_COLUMN[] = ":param str column: 계산할 컬럼의 이름. 디폴트 \"CLOSE\"";
// Named, Out and Crossing: the result is written into the table worked on.
inline constexpr char DOC_INPLACE_WRITTEN[] =
    ":param bool inplace: True면 결과 컬럼을 입력 데이터프레임에 직접 쓰고 그 데이터프레임을 반환한다. 디폴트 False";
// Joined: the result is a new table whatever inplace says.
inline constexpr char DOC_INPLACE_JOINED[] =
    ":param bool inplace: True면 입력 데이터프레임을 복사하지 않는다. 결과는 언제나 새 데이터프레임이고 "
    "입력 데이터프레임은 바뀌지 않는다. 디폴트 False";
inline constexpr char DOC_IMPORT[] = ">>> import tulvan as tl";
inline constexpr char DOC_PRICES[] = ">>> df = tl.daily_stock(\"005930\", \"20220101\", \"20221231\")";

// ------------------------------------------------------------ the engine

namespace engine {
nb::object run(Call &call, const Indicator &row);
Spec spec(const Indicator &row, Body body);
void define(nb::module_ module, const Indicator &row, const Spec &spec);
}  // namespace engine

template <const Indicator &row>
nb::object call_indicator(Call &call) {
    return engine::run(call, row);
}

// The module body: its documentation, __all__, imports and the function.
template <const Indicator &row>
void define(nb::module_ module) {
    static const Spec spec = engine::spec(row, call_indicator<row>);
    engine::define(module, row, spec);
}

}  // namespace tulvan::ta
