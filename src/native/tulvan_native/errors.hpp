// C++ errors as the host's exceptions: one translation, which a function's
// call, its type's attributes and the code that handles an error as a Python
// one (to add a note to it) all use.
#pragma once

#include "tulvan_native/nb.hpp"

namespace tulvan {

// How a library that knows no Python (the backtest core) has its own
// exceptions raised: called inside a catch block, a translator rethrows the
// exception in flight and, for a type of its library, sets the Python error it
// stands for and returns true; for any other type it returns false.
using ErrorTranslator = bool (*)() noexcept;

// Adds a translator, tried before the standard ones; adding it again changes
// nothing. A module adds the translators it needs as it loads; the list is
// the build's, as the function type is (a function of one module may be
// called through the copy of this library in another).
void add_error_translator(ErrorTranslator translator);

// Called inside a catch block: sets the Python error that the C++ exception in
// flight stands for, as nanobind's own functions would. `function` is the name
// of the function at work, which the texts of errors without one of their own give.
void set_python_error(const char *function) noexcept;

// Called inside a catch block: the exception in flight as the Python error a
// call of `function` would raise for it (see set_python_error).
nb::python_error python_error_in_flight(const char *function);

}  // namespace tulvan
