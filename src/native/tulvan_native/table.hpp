// Column tables and request forms, the data every query hands to call_api.
#pragma once

#include "tulvan_native/function.hpp"

#include <initializer_list>
#include <vector>

namespace tulvan {

// The output type of a column, resolved to the Python object at each call
// (the order indexes the type objects of column_info).
enum class Col : std::uint8_t { String, Int64, Float64, DateTime, Time };

// One entry of a column table: service field code ("" for a column the
// system adds itself), column name, column type, and the Korean label the
// documentation lists it under (none: the documentation leaves it out).
struct Column {
    const char *code;
    const char *name;
    Col type;
    const char *label = nullptr;
};

using ColumnTable = std::vector<Column>;

// The columns of `head`, then those of `tail`.
ColumnTable joined(ColumnTable head, const ColumnTable &tail);

// The column table as call_api takes it: a list of (code, name, type) tuples.
nb::list column_info(const Call &call, const ColumnTable &columns);

// df[name] = value. Use it for every column assignment: pandas guesses chained
// assignment from a low reference count, which a call from C++ always has.
void set_column(nb::handle df, nb::handle name, nb::handle value);
void set_column(nb::handle df, const char *name, nb::handle value);

// A request form: an ordered dict of the query's own keys.
nb::dict form(std::initializer_list<std::pair<const char *, nb::handle>> entries);

// The two market names, and the service path of a stock's market.
inline constexpr const char *KOSPI = "유가증권";
inline constexpr const char *KOSDAQ = "코스닥";
bool is_market(nb::handle value, const char *market);
// "/stock/m001/<service>" for a KOSPI stock, "/stock/m003/<service>" for a
// KOSDAQ stock; None for anything else.
nb::object stock_path(nb::handle market, const char *service);
// The path of a stock whose market get_stock_market named. That lookup answers
// one of the two names or raises; any other answer (a replaced lookup) is
// refused rather than posted to a path of None.
nb::object stock_path_of(nb::handle symbol, nb::handle market, const char *service);

}  // namespace tulvan
