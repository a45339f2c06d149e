// numpy arrays to and from C++, through the buffer protocol. A new array is
// one numpy allocated and owns, its items written while it lives, so that
// nothing is left to free whatever fails on the way. An array is read where
// it lies: its items in place or copied, exactly of their type or of their
// size after a conversion.
#pragma once

#include "tulvan_native/host.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tulvan {

// The buffer an array lends (PyObject_GetBuffer's flags), given back when this goes.
class LentBuffer {
public:
    LentBuffer(nb::handle array, int flags) : lent_(PyObject_GetBuffer(array.ptr(), &view_, flags) == 0) {}
    ~LentBuffer() {
        if (lent_) PyBuffer_Release(&view_);
    }
    LentBuffer(const LentBuffer &) = delete;
    LentBuffer &operator=(const LentBuffer &) = delete;

    // Whether the array lent one; if not, the host's error is set.
    bool lent() const { return lent_; }
    const Py_buffer &view() const { return view_; }

    // The item count, whatever the shape.
    std::size_t size() const { return view_.itemsize > 0 ? static_cast<std::size_t>(view_.len / view_.itemsize) : 0; }

    // Whether the items are exactly T, in this machine's order: int64, float64,
    // bool, or objects as PyObject * (the buffer asked with PyBUF_FORMAT).
    template <typename T>
    bool holds_exactly() const {
        static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, PyObject *>);
        std::string_view format = view_.format ? view_.format : "B";
        if (!format.empty() && (format[0] == '=' || format[0] == '@' || format[0] == '<')) format.remove_prefix(1);
        if (view_.itemsize != static_cast<Py_ssize_t>(sizeof(T))) return false;
        if constexpr (std::is_same_v<T, double>) return format == "d";
        if constexpr (std::is_same_v<T, bool>) return format == "?";
        if constexpr (std::is_same_v<T, PyObject *>) return format == "O";
        return format == "l" || format == "q";
    }

private:
    Py_buffer view_;
    bool lent_;
};

// An array numpy made, and its items (row after row) to write while it lives.
template <typename T>
struct NewArray {
    nb::object array;
    std::span<T> items;
};

// numpy.empty(shape, dtype) of `dtype` (a type of T's size: "int64", "float64",
// "bool", "object"; an object array starts as None items).
template <typename T>
NewArray<T> new_array(nb::handle numpy, nb::handle shape, const char *dtype) {
    nb::object array = numpy.attr("empty")(shape, nb::arg("dtype") = dtype);
    T *items = nullptr;
    std::size_t size = 0;
    {
        LentBuffer buffer(array, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
        if (!buffer.lent()) throw nb::python_error();
        if (buffer.view().itemsize != static_cast<Py_ssize_t>(sizeof(T)))
            raise(PyExc_TypeError, "an array of another item size");
        items = static_cast<T *>(buffer.view().buf);  // the array keeps its memory while it lives
        size = buffer.size();
    }
    return {std::move(array), std::span<T>(items, size)};
}

// A new one-dimensional array of `dtype` (see new_array) holding a copy of `items`.
template <typename T>
nb::object array_of(nb::handle numpy, std::span<const T> items, const char *dtype) {
    NewArray<T> made = new_array<T>(numpy, nb::make_tuple(items.size()), dtype);
    if (!items.empty()) std::memcpy(made.items.data(), items.data(), items.size_bytes());
    return std::move(made.array);
}

// The items of a contiguous one-dimensional array whose items are T's size,
// copied: an array numpy converted to T's type (the TypeError for another).
template <typename T>
std::vector<T> read_array(nb::handle array) {
    LentBuffer buffer(array, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT);
    if (!buffer.lent()) throw nb::python_error();
    const Py_buffer &view = buffer.view();
    if (view.ndim != 1 || view.itemsize != static_cast<Py_ssize_t>(sizeof(T)))
        raise(PyExc_TypeError, "expected a one-dimensional array of one type");
    std::vector<T> items(buffer.size());
    if (!items.empty()) std::memcpy(items.data(), view.buf, items.size() * sizeof(T));
    return items;
}

// `use` called with the items, in place, of a contiguous array holding
// exactly T (see LentBuffer::holds_exactly), in memory order (a
// one-dimensional column, or a block of columns), and its answer; none for any
// other array.
template <typename T, typename Use>
auto with_exact_items(nb::handle values, Use use) -> std::optional<decltype(use(std::span<const T>{}))> {
    LentBuffer buffer(values, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT);
    if (!buffer.lent()) {
        PyErr_Clear();  // no buffer (dates, the table library's arrays): converted by the caller
        return std::nullopt;
    }
    if (!buffer.holds_exactly<T>()) return std::nullopt;
    return use(std::span<const T>(static_cast<const T *>(buffer.view().buf), buffer.size()));
}

// The items of a one-dimensional array holding exactly T (int64 or float64),
// strides and all, or none for any other array: the common case of a column,
// read without a conversion.
template <typename T>
std::optional<std::vector<T>> exact_items(nb::handle values) {
    static_assert(std::is_arithmetic_v<T>, "objects are read in place, with their references (with_exact_items)");
    LentBuffer buffer(values, PyBUF_STRIDES | PyBUF_FORMAT);
    if (!buffer.lent()) {
        PyErr_Clear();  // no buffer: converted by the caller
        return std::nullopt;
    }
    const Py_buffer &view = buffer.view();
    if (view.ndim != 1 || !buffer.holds_exactly<T>()) return std::nullopt;
    std::vector<T> items(buffer.size());
    const Py_ssize_t stride = view.strides[0];
    if (stride == static_cast<Py_ssize_t>(sizeof(T))) {
        if (!items.empty()) std::memcpy(items.data(), view.buf, items.size() * sizeof(T));
        return items;
    }
    const char *item = static_cast<const char *>(view.buf);
    for (T &copy : items) {
        std::memcpy(&copy, item, sizeof(T));
        item += stride;
    }
    return items;
}

}  // namespace tulvan
