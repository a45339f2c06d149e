#include "tulvan_native/private_attributes.hpp"

namespace tulvan {

// df[name] builds a Series first, which costs tens of microseconds on a
// table's first read of a column: far more than the values, and the backtests
// read the columns of every price reply. The method takes the column's
// position (its labels may repeat) and returns the values the table holds,
// without a copy and without building a Series.
nb::object column_array(nb::handle df, Py_ssize_t position) { return df.attr("_get_column_array")(position); }

// An indicator joins its result by inserting one column into its own copy of
// the caller's table, which cached the input Series the library was given;
// pd.concat, whose table the insert stands for, starts with no cached Series.
// Clearing the cache makes the two tables alike to the last attribute.
void clear_item_cache(nb::handle df) { df.attr("_clear_item_cache")(); }

// The body is read beneath requests' own reader (against the read deadline,
// see tulvan.data._core_), so requests must be told it has been read: its
// content property, which requests' send calls after the hooks, answers from
// _content once that holds the bytes instead of reading the spent stream, and
// _content_consumed tells close() and iter_content() the stream is done with.
// These are the two attributes the content property itself sets.
void keep_read_body(nb::handle response, nb::handle body) {
    response.attr("_content") = body;
    response.attr("_content_consumed") = true;
}

}  // namespace tulvan
