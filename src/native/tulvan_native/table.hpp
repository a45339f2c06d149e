// Column tables and request forms, the data every query hands to call_api.
#pragma once

#include "tulvan_native/function.hpp"

#include <initializer_list>
#include <vector>

namespace tulvan {

// The output type of a column, resolved to the Python object at each call
// (the order indexes the type objects of column_info).
enum class Col : std::uint8_t { String, Int64, Float64, DateTime, Time, Bool };

// One entry of a column table: service field code ("" for a column the
// system adds itself), column name, column type, and the Korean label the
// documentation lists it under (none: the documentation leaves it out).
struct Column {
    const char *code;
    const char *name;
    Col type;
    const char *label = nullptr;

    // The same column under a table's own label (none: left out of its documentation).
    constexpr Column labelled(const char *table_label) const { return {code, name, type, table_label}; }
};

using ColumnTable = std::vector<Column>;

// The columns of `head`, then those of `tail`.
ColumnTable joined(ColumnTable head, const ColumnTable &tail);

// The column table as call_api takes it: a list of (code, name, type) tuples.
nb::list column_info(const Call &call, const ColumnTable &columns);

// A request form: an ordered dict of the query's own keys.
nb::dict form(std::initializer_list<std::pair<const char *, nb::handle>> entries);

}  // namespace tulvan
