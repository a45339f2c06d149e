#include "tulvan_native/private_attributes.hpp"

#include "tulvan_native/host.hpp"

#include <vector>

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

// pd.DataFrame(dict) infers each column's type, checks and copies what it is
// given and lays each column out as a block of its own: about 600 us for a
// result table of 250 rows, against about 20 us from blocks. The blocks are
// made with pandas' own constructors for arrays already of the block's type
// (new_block_2d for numpy values, new_block for pandas' arrays), the dates and
// texts as pandas' arrays over the given buffers (_simple_new: no conversion),
// the axes as plain index objects (Index._simple_new, RangeIndex._simple_new),
// and the table from its manager (BlockManager, DataFrame._from_mgr), as
// pandas' own readers of binary formats build theirs.
namespace table_blocks {

Builder::Builder() {
    // pandas loads its internals with itself: each is already in sys.modules
    nb::object numpy = imported_module("numpy"), pandas = imported_module("pandas"),
               blocks = imported_module("pandas.core.internals.blocks");
    placement_ = imported_module("pandas._libs.internals").attr("BlockPlacement");
    new_block_2d_ = blocks.attr("new_block_2d");
    new_block_ = blocks.attr("new_block");
    datetime_new_ = imported_module("pandas.core.arrays").attr("DatetimeArray").attr("_simple_new");
    datetime_type_ = numpy.attr("dtype")("datetime64[ns]");
    string_new_ = imported_module("pandas.core.arrays.string_").attr("StringArray").attr("_simple_new");
    index_new_ = pandas.attr("Index").attr("_simple_new");
    range_new_ = pandas.attr("RangeIndex").attr("_simple_new");
    manager_ = imported_module("pandas.core.internals.managers").attr("BlockManager");
    from_manager_ = pandas.attr("DataFrame").attr("_from_mgr");
    array_ = pandas.attr("array");
}

nb::object Builder::placement(std::span<const Py_ssize_t> positions) const {
    nb::list items;
    for (Py_ssize_t position : positions) items.append(position);
    return placement_(imported_module("numpy").attr("array")(items, "dtype"_a = "intp"));
}

nb::object Builder::numpy_block(nb::handle values, nb::handle placement) const {
    return new_block_2d_(values, placement);
}

nb::object Builder::datetime_block(nb::handle stamps, nb::handle placement) const {
    return new_block_2d_(datetime_new_(stamps.attr("view")(datetime_type_), "dtype"_a = datetime_type_), placement);
}

nb::object Builder::string_block(nb::handle texts, nb::handle dtype, nb::handle placement) const {
    // the python storage wraps the object array as it is; another storage converts
    nb::object values =
        nb::str("python").equal(dtype.attr("storage")) ? string_new_(texts, dtype) : array_(texts, "dtype"_a = dtype);
    return new_block_(values, placement, "ndim"_a = 2);
}

nb::object Builder::table(nb::handle blocks, nb::handle column_names, std::size_t rows) const {
    nb::list axes;
    axes.append(index_new_(column_names));
    axes.append(range_new_(nb::borrow(reinterpret_cast<PyObject *>(&PyRange_Type))(rows)));
    nb::object manager = manager_(blocks, axes, "verify_integrity"_a = false);
    return from_manager_(manager, axes);
}

Structure structure(nb::handle df) {
    nb::object manager = df.attr("_mgr");
    nb::object axes = manager.attr("axes");
    return {manager, manager.attr("blocks"), axes[nb::int_(0)], axes[nb::int_(1)]};
}

nb::object block_values(nb::handle block) { return block.attr("values"); }

bool axis_named(nb::handle axis) { return !axis.attr("_name").is_none(); }

}  // namespace table_blocks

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
