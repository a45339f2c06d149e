// New numpy arrays filled from C++. numpy allocates and owns the memory, and
// the items are written through the buffer protocol, so that nothing is left
// to free whatever fails on the way.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <span>
#include <utility>

namespace tulvan {

namespace nb = nanobind;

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
    using namespace nb::literals;
    nb::object array = numpy.attr("empty")(shape, "dtype"_a = dtype);
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
    const std::size_t size = static_cast<std::size_t>(view.len) / sizeof(T);
    T *items = static_cast<T *>(view.buf);
    const bool fits = view.itemsize == static_cast<Py_ssize_t>(sizeof(T));
    PyBuffer_Release(&view);  // the array keeps its memory while it lives
    if (!fits) {
        PyErr_SetString(PyExc_TypeError, "an array of another item size");
        throw nb::python_error();
    }
    return {std::move(array), std::span<T>(items, size)};
}

}  // namespace tulvan
