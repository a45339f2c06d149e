// Values of the host as the backtests take and give them: exact integers, whole
// numbers from table cells, the libraries they read tables with, the type
// errors of the argument convention, and the core's arithmetic faults raised
// as the host's own errors.
#pragma once

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_native/function.hpp"
#include "tulvan_native/host.hpp"

#include <nanobind/stl/string.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tulvan::backtest::host {

// "Expected int, got <type>": a value that had to be exactly an integer.
[[noreturn]] void raise_expected_int(nb::handle value);

// The argument convention's type error, for a value a backtest hands on itself.
[[noreturn]] void raise_argument_type(const char *name, const char *expected, nb::handle value);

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

// An arithmetic fault of the core as the host's own error.
[[noreturn]] void raise_fault(const backtest::ArithmeticFault &fault);

// A body whose arithmetic faults raise the host's own errors.
template <nb::object (*Body)(Call &)>
nb::object with_host_errors(Call &call) {
    try {
        return Body(call);
    } catch (const backtest::ArithmeticFault &fault) {
        raise_fault(fault);
    }
}

// "000660, 2023-01-04": where a run was when an error stopped it.
std::string stock_day_note(nb::handle code, std::int64_t day);

// work(), an error it raises given the note `note` (BaseException.add_note),
// its type and text as they were: the work of a run on one stock and one day.
template <typename Work>
decltype(auto) noted(const std::string &note, Work &&work) {
    try {
        try {
            return work();
        } catch (const backtest::ArithmeticFault &fault) {
            raise_fault(fault);
        } catch (const std::overflow_error &error) {  // a day whose midnight no time stamp holds
            raise(PyExc_OverflowError, error.what());
        }
    } catch (nb::python_error &error) {
        error.value().attr("add_note")(nb::str(note.c_str()));
        throw;
    }
}

}  // namespace tulvan::backtest::host
