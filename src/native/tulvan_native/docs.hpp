// Pieces of the functions' documentation texts written from data, so that a
// column is described once, in its column table, and a parameter once, in its Param.
//
// A module keeps each text in a static std::string defined before the Spec
// whose .doc points into it: the statics of one file are initialised in the
// order they are defined.
#pragma once

#include "tulvan_native/function.hpp"
#include "tulvan_native/table.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tulvan {

// How a documentation text names the numeric types: "int64" or "np.int64".
enum class TypeNames : std::uint8_t { Plain, Numpy };

// The documentation's markdown table of a column table: a header, then one
// row "name | label | type" per labelled column, in table order.
std::string column_doc(const ColumnTable &columns, TypeNames names = TypeNames::Plain);

// The documentation's ":param" lines of a function's parameters, in order:
// ":param <type> <name>: <doc>" each, the type being the Param's doc_type, or
// else its annotation, and ". 디폴트 <default>" after the doc where the Param
// states its default. Every parameter carries its line.
std::string param_doc(std::span<const Param> params);

// The Spec with its documentation: `head`, its parameters' ":param" lines, `tail`.
Spec with_param_doc(Spec spec, std::string_view head, std::string_view tail);

// The "- API URL" list of a documentation text: its heading, then each service
// path as an item in backquotes.
std::string api_url_doc(std::initializer_list<std::string> paths);
// The same for a service of both markets' stocks: the KOSPI path, then the KOSDAQ one.
std::string stock_api_url_doc(const char *service);

// The change-type codes (CHG_TYPE) of the price, tick and bar tables.
inline constexpr char CHG_TYPE_CODES[] =
    "    | 값 | 의미 |\n"
    "    |---|---|\n"
    "    | 1 | 상한 |\n"
    "    | 2 | 상승 |\n"
    "    | 3 | 보합 |\n"
    "    | 4 | 하한 |\n"
    "    | 5 | 하락 |\n"
    "    | 6 | 기세상한 |\n"
    "    | 7 | 기세상승 |\n"
    "    | 8 | 기세하한 |\n"
    "    | 9 | 기세하락 |\n";

}  // namespace tulvan
