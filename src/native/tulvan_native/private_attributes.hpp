// The private attributes of pandas and requests that the fast paths read or
// write, one function each, so that an upgrade of either library is checked
// here and nowhere else. Each says why the public road will not do and what it
// relies on.
#pragma once

#include "tulvan_native/nb.hpp"

#include <cstddef>
#include <span>

namespace tulvan {

// ---------------------------------------------------------------- pandas

// The values of the column at `position` as the table holds them: a numpy
// array, or pandas' own array for its extension types (df._get_column_array).
nb::object column_array(nb::handle df, Py_ssize_t position);

// Forgets the Series the table has handed out for its columns (df._clear_item_cache).
void clear_item_cache(nb::handle df);

// ---------------------------------------------------------------- pandas' block manager

// A table built straight from arrays already in their column types, one block
// per group of columns of a type (as pandas' constructor consolidates them),
// without the constructor's inference and copies: a backtest run builds a
// result table per stock per day it hands out.
namespace table_blocks {

// pandas' constructors of blocks and tables, looked up once for the tables a
// run builds.
class Builder {
public:
    Builder();

    // Where a block's columns stand among the table's columns.
    nb::object placement(std::span<const Py_ssize_t> positions) const;

    // A block of numpy values, one row per column (columns x rows).
    nb::object numpy_block(nb::handle values, nb::handle placement) const;

    // A block of naive dates from their time stamps (int64 ns, 1 x rows); its
    // values hold the stamps' own buffer.
    nb::object datetime_block(nb::handle stamps, nb::handle placement) const;

    // A block of texts of the nullable text type `dtype` from an object array
    // (rows) holding only texts.
    nb::object string_block(nb::handle texts, nb::handle dtype, nb::handle placement) const;

    // The table of `blocks` (a tuple) under the column names (an object array
    // the table keeps), rows labelled 0 to rows - 1.
    nb::object table(nb::handle blocks, nb::handle column_names, std::size_t rows) const;

private:
    nb::object placement_, new_block_2d_, new_block_, datetime_new_, datetime_type_, string_new_, index_new_,
        range_new_, manager_, from_manager_, array_;
};

// What a table is made of as it stands now: its manager, the manager's blocks
// (a tuple) and axes. A built table that is edited in place keeps them (its
// arrays change); any other change of its columns, rows or labels replaces one.
struct Structure {
    nb::object manager, blocks, columns, index;
};
Structure structure(nb::handle df);

// The array a block holds: numpy's, or pandas' own for the dates and the texts.
nb::object block_values(nb::handle block);

// Whether an axis of a built table (its own index object) has been given a
// name (axis._name, which the name property reads and writes: the property
// costs a call of Python per table a run reads back).
bool axis_named(nb::handle axis);

}  // namespace table_blocks

// ---------------------------------------------------------------- requests

// Leaves `body` where requests keeps a body it has read itself, so that
// response.content, .text and .json() answer from it without reading again
// (response._content, response._content_consumed).
void keep_read_body(nb::handle response, nb::handle body);

}  // namespace tulvan
