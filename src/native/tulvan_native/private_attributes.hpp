// The private attributes of pandas and requests that the fast paths read or
// write, one function each, so that an upgrade of either library is checked
// here and nowhere else. Each says why the public road will not do and what it
// relies on.
#pragma once

#include <nanobind/nanobind.h>

namespace tulvan {

namespace nb = nanobind;

// ---------------------------------------------------------------- pandas

// The values of the column at `position` as the table holds them: a numpy
// array, or pandas' own array for its extension types (df._get_column_array).
nb::object column_array(nb::handle df, Py_ssize_t position);

// Forgets the Series the table has handed out for its columns (df._clear_item_cache).
void clear_item_cache(nb::handle df);

// ---------------------------------------------------------------- requests

// Leaves `body` where requests keeps a body it has read itself, so that
// response.content, .text and .json() answer from it without reading again
// (response._content, response._content_consumed).
void keep_read_body(nb::handle response, nb::handle body);

}  // namespace tulvan
