// Small helpers over the host: raising its exceptions, its truth and
// unpacking rules, formatting texts, membership and column assignment.
#pragma once

#include "tulvan_native/nb.hpp"

#include <utility>
#include <vector>

namespace tulvan {

// Raises `type(argument)`: exactly one argument, None included.
[[noreturn]] void raise(PyObject *type, nb::handle argument);
[[noreturn]] void raise(PyObject *type, const char *message);
// The package's general error: the host's base exception class with one argument.
[[noreturn]] inline void raise_general(nb::handle message) { raise(PyExc_Exception, message); }
[[noreturn]] inline void raise_general(const char *message) { raise(PyExc_Exception, message); }

// Fills a str.format template (UTF-8, may hold Korean text).
template <typename... Args>
nb::str format(const char *text, Args &&...args) {
    return nb::str(nb::str(text).attr("format")(std::forward<Args>(args)...));
}

// The host's truth of a value (`if value:`).
bool is_true(nb::handle value);

// `a, b, ... = value`, with the host's errors for a value of another length.
std::vector<nb::object> unpack(nb::handle value, std::size_t count);

// A module from sys.modules, imported when it is not there yet: the import
// statement's machinery costs microseconds, and the fast paths look up the
// libraries they read tables with per day.
nb::object imported_module(const char *name);

// The items of a dictionary as they stand, each key and value held: a loop
// that calls the host while it walks them (a key's own comparison may change
// or clear the dictionary) keeps them alive and sees each once.
std::vector<std::pair<nb::object, nb::object>> dict_items(nb::handle dict);

// dictionary[key] (exactly a dict), held; none without the key.
nb::object dict_entry(nb::handle dictionary, nb::handle key);

// `item in container`, the host's membership test.
bool contains(nb::handle container, nb::handle item);

// `name in df.columns`.
bool has_column(nb::handle df, nb::handle name);
bool has_column(nb::handle df, const char *name);

// df[name] = value. Use it for every column assignment: pandas guesses chained
// assignment from a low reference count, which a call from C++ always has.
void set_column(nb::handle df, nb::handle name, nb::handle value);
void set_column(nb::handle df, const char *name, nb::handle value);

}  // namespace tulvan
