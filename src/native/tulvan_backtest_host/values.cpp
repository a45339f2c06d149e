/*
 * Converts between Python values and the core's 64-bit integers, and turns failures on either side
 * into Python errors. Where a Python C call fails, its error is already set and nb::python_error
 * carries it on; faults thrown by the core pass through the translator registered here. The note
 * helpers add the stock and days concerned without altering the message callers match.
 */
#include "tulvan_backtest_host/values.hpp"

#include "tulvan_backtest/rows_fault.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

// Python's own text, word for word: callers match it.
void raise_expected_int(nb::handle value) {
    PyErr_Format(PyExc_TypeError, messages::EXPECTED_TYPE, "int", Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
}

nb::object numpy() { return imported_module("numpy"); }

nb::object pandas() { return imported_module("pandas"); }

void raise_key_error(nb::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    throw nb::python_error();
}

std::int64_t exact_int(nb::handle value) {
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // Tested first because Python sets no error on overflow: 2**63 would otherwise come back as
    // -1.
    if (overflow != 0) throw backtest::ArithmeticFault(backtest::Fault::TooLarge);
    // -1 is also a valid value, so only a pending Python error marks a failure.
    if (result == -1 && PyErr_Occurred()) throw nb::python_error();
    return result;
}

std::int64_t whole_number(nb::handle value) {
    // Integers avoid the floating-point path below, which would round 2**53 + 1 to 2**53.
    if (PyIndex_Check(value.ptr())) {
        nb::object index = nb::steal(PyNumber_Index(value.ptr()));
        if (!index.is_valid()) throw nb::python_error();
        return exact_int(index);
    }
    const double real = PyFloat_AsDouble(value.ptr());
    if (real == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return backtest::truncate(real);
}

nb::object int_object(std::int64_t value) {
    PyObject *number = PyLong_FromLongLong(value);
    if (!number) throw nb::python_error();
    return nb::steal(number);
}

nb::list list_of(nb::handle items) {
    PyObject *list = PySequence_List(items.ptr());
    if (!list) throw nb::python_error();
    return nb::steal<nb::list>(list);
}

std::string code_text(nb::handle symbol) { return nb::cast<std::string>(nb::str(symbol)); }

// The whole text must be equal; a message that merely contains it does not match.
bool is_value_error(nb::python_error &error, const char *text) {
    return error.matches(PyExc_ValueError) && nb::str(error.value()).equal(nb::str(text));
}

// True for what stands outside Exception, such as KeyboardInterrupt and SystemExit.
bool is_interrupt(const nb::python_error &error) { return !error.matches(PyExc_Exception); }

namespace {

// The Python error of the core's fault in flight, if it is one (an ErrorTranslator).
bool set_core_fault() noexcept {
    // Rethrows the exception being handled to learn its type, so it may run only inside a handler.
    // An integer too large for exact_int arrives as TooLarge and leaves as OverflowError; false
    // leaves other exceptions to other translators.
    try {
        throw;
    } catch (const backtest::ArithmeticFault &fault) {
        // the errors the host's own integer arithmetic raises, with its texts
        PyObject *type = fault.fault == backtest::Fault::NotANumber ? PyExc_ValueError
                         : fault.fault == backtest::Fault::IntegerDivision || fault.fault == backtest::Fault::Division
                             ? PyExc_ZeroDivisionError
                             : PyExc_OverflowError;
        PyErr_SetString(type, fault.what());
        return true;
    } catch (const backtest::RowsFault &fault) {
        PyErr_SetString(PyExc_ValueError, fault.what());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void translate_core_faults() { add_error_translator(set_core_fault); }

std::string stock_day_note(nb::handle code, std::int64_t day) { return code_text(code) + ", " + dates::iso_date(day); }

std::string days_note(std::vector<std::int64_t> stamps) {
    // Stamps are cut to days before sorting, since unique drops only equal neighbours: two times
    // on 3 March and one on 1 March give two dates, the 1st first.
    for (std::int64_t &ns : stamps) ns = dates::day_of(ns);
    std::sort(stamps.begin(), stamps.end());
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    std::string note;
    for (std::int64_t day : stamps) note += (note.empty() ? "" : ", ") + dates::iso_date(day);
    return note;
}

void raise_noted(PyObject *type, const char *message, const std::string &note) {
    // The error is raised and caught at once because a note needs an exception object to hang on;
    // the bare throw passes that same error on.
    try {
        raise(type, message);
    } catch (nb::python_error &error) {
        error.value().attr("add_note")(nb::str(note.c_str()));
        throw;
    }
}

}  // namespace tulvan::backtest::host
