/*
 * Wraps CPython calls so that a null or negative result that signals a failure becomes
 * nb::python_error, carrying the Python error already set. Objects come back as owning handles,
 * and three-way int answers as plain bools. The column helpers build on the membership test and on
 * item assignment, and their text overloads first turn the C string into a Python str. No state is
 * kept between calls, but the caller must hold the GIL.
 */
#include "tulvan_native/host.hpp"

namespace tulvan {

// The instance is built before it is set, because PyErr_SetObject alone would spread a tuple into
// several arguments and drop None. If the constructor itself fails, its own error is already set
// and is the one thrown.
void raise(PyObject *type, nb::handle argument) {
    PyObject *error = PyObject_CallOneArg(type, argument.ptr());
    if (error) {
        PyErr_SetObject(type, error);
        Py_DECREF(error);
    }
    throw nb::python_error();
}

void raise(PyObject *type, const char *message) { raise(type, nb::str(message)); }

nb::object imported_module(const char *name) {
    // A null without an error set means the module is not loaded yet, so only that case reaches
    // the import.
    if (PyObject *module = PyImport_GetModule(nb::str(name).ptr())) return nb::steal(module);
    if (PyErr_Occurred()) throw nb::python_error();
    return nb::module_::import_(name);
}

bool is_true(nb::handle value) {
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw nb::python_error();
    return truth == 1;
}

// The errors are Python's own for `a, b = value`, word for word: callers match them.
std::vector<nb::object> unpack(nb::handle value, std::size_t count) {
    nb::object iterator = nb::steal(PyObject_GetIter(value.ptr()));
    if (!iterator.is_valid()) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value.ptr())->tp_name);
        }
        throw nb::python_error();
    }
    std::vector<nb::object> items;
    items.reserve(count);
    for (;;) {
        // Null means either exhaustion or a failed iterator; only the error indicator tells them
        // apart.
        nb::object item = nb::steal(PyIter_Next(iterator.ptr()));
        if (!item.is_valid()) {
            if (PyErr_Occurred()) throw nb::python_error();
            break;
        }
        // One item past count is enough to fail, so an endless iterator still stops: with count 2,
        // the third item raises.
        if (items.size() == count) {
            PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", count);
            throw nb::python_error();
        }
        items.push_back(std::move(item));
    }
    if (items.size() < count) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", count, items.size());
        throw nb::python_error();
    }
    return items;
}

std::vector<std::pair<nb::object, nb::object>> dict_items(nb::handle dict) {
    const Py_ssize_t size = PyDict_Size(dict.ptr());
    if (size < 0) throw nb::python_error();  // not a dict: the host's SystemError, not a walk of nothing
    std::vector<std::pair<nb::object, nb::object>> items;
    items.reserve(static_cast<std::size_t>(size));
    Py_ssize_t position = 0;
    PyObject *key, *value;
    // nothing here calls the host, so the dictionary cannot change under the walk
    while (PyDict_Next(dict.ptr(), &position, &key, &value)) items.emplace_back(nb::borrow(key), nb::borrow(value));
    return items;
}

nb::object dict_entry(nb::handle dictionary, nb::handle key) {
    // The reference is borrowed, so it is held before returning. This variant keeps errors from
    // hashing or comparing the key.
    PyObject *value = PyDict_GetItemWithError(dictionary.ptr(), key.ptr());
    if (!value && PyErr_Occurred()) throw nb::python_error();
    return value ? nb::borrow(value) : nb::object();
}

bool contains(nb::handle container, nb::handle item) {
    const int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw nb::python_error();
    return found == 1;
}

bool has_column(nb::handle df, nb::handle name) { return contains(df.attr("columns"), name); }

bool has_column(nb::handle df, const char *name) { return has_column(df, nb::str(name)); }

void set_column(nb::handle df, nb::handle name, nb::handle value) {
    nb::object held = nb::borrow(df);  // the reference a Python caller's frame would hold
    if (PyObject_SetItem(held.ptr(), name.ptr(), value.ptr()) < 0) throw nb::python_error();
}

void set_column(nb::handle df, const char *name, nb::handle value) { set_column(df, nb::str(name), value); }

}  // namespace tulvan
