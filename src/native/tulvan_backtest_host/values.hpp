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
#include <string>

namespace tulvan::backtest::host {

namespace nb = nanobind;
using namespace nb::literals;

// "Expected int, got <type>": a value that had to be exactly an integer.
[[noreturn]] void raise_expected_int(nb::handle value);

// The argument convention's type error, for a value a backtest hands on itself.
[[noreturn]] void raise_argument_type(const char *name, const char *expected, nb::handle value);

// A module the backtest modules import when they load, from sys.modules: the
// import statement's machinery costs microseconds, and tables are read per day.
nb::object imported_module(const char *name);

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

// A body whose arithmetic faults raise the host's own errors.
template <nb::object (*Body)(Call &)>
nb::object with_host_errors(Call &call) {
    try {
        return Body(call);
    } catch (const backtest::ArithmeticFault &fault) {
        PyObject *type = fault.fault == backtest::Fault::NotANumber ? PyExc_ValueError
                         : fault.fault == backtest::Fault::IntegerDivision || fault.fault == backtest::Fault::Division
                             ? PyExc_ZeroDivisionError
                             : PyExc_OverflowError;
        raise(type, fault.what());
    }
}

}  // namespace tulvan::backtest::host
