// Values of the host as the backtests take and give them: exact integers, whole
// numbers from table cells, the libraries they read tables with, and the
// core's faults raised as the host's own errors.
#pragma once

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_native/errors.hpp"
#include "tulvan_native/function.hpp"
#include "tulvan_native/host.hpp"

#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tulvan::backtest::host {

// "Expected int, got <type>": a value that had to be exactly an integer.
[[noreturn]] void raise_expected_int(nb::handle value);

// The host's KeyError of a missing key, as `dictionary[key]` raises it.
[[noreturn]] void raise_key_error(nb::handle key);

// The libraries the backtests read tables with (see imported_module).
nb::object numpy();

nb::object pandas();

// The value of an int (an argument tested as exactly int); one past 64 bits
// is the core's fault of a number too large, as the tables would refuse it.
std::int64_t exact_int(nb::handle value);

// A whole number from a table cell or a returned value: an integer (numpy's
// included) exactly, a real truncated as int() does; the host's errors for
// NaN, infinity and integers past 64 bits.
std::int64_t whole_number(nb::handle value);

nb::object int_object(std::int64_t value);

// list(items): a new list of what an iterable yields.
nb::list list_of(nb::handle items);

// The stock code as the core writes it into messages.
std::string code_text(nb::handle symbol);

// Whether an error is a ValueError of exactly this text.
bool is_value_error(nb::python_error &error, const char *text);

// Whether an error is an interrupt (KeyboardInterrupt, SystemExit: a
// BaseException that is no Exception) rather than a value's own failure. A
// reader that answers a failure in its own way (another reading, its own
// error) lets an interrupt through as it is: Ctrl-C is no bad input.
bool is_interrupt(const nb::python_error &error);

// The core's faults (its arithmetic's, and rows it was never to be handed)
// raised as the host's own errors; each backtest module calls this as it loads
// (its copy of the core throws faults of its own type, see add_error_translator).
void translate_core_faults();

// "000660, 2023-01-04": where a run was when an error stopped it.
std::string stock_day_note(nb::handle code, std::int64_t day);

// "2023-01-07, 2023-01-08": the days of time stamps, each once, ascending.
std::string days_note(std::vector<std::int64_t> stamps);

// Raises `type(message)` with the note `note`: a fixed text that callers
// match, and what it refuses.
[[noreturn]] void raise_noted(PyObject *type, const char *message, const std::string &note);

// work(), an error it raises given the note `note` (BaseException.add_note),
// its type and text as the call of `function` would raise it: the work of a
// run on one stock and one day.
template <typename Work>
decltype(auto) noted(const char *function, const std::string &note, Work &&work) {
    try {
        return work();
    } catch (...) {
        nb::python_error error = python_error_in_flight(function);
        error.value().attr("add_note")(nb::str(note.c_str()));
        throw error;
    }
}

}  // namespace tulvan::backtest::host
