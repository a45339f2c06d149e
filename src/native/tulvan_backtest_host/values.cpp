#include "tulvan_backtest_host/values.hpp"

#include "tulvan_dates/dates.hpp"

namespace tulvan::backtest::host {

// Python's and the argument convention's own texts, word for word: callers match them.
void raise_expected_int(nb::handle value) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
}

void raise_argument_type(const char *name, const char *expected, nb::handle value) {
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 name,
                 expected,
                 Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
}

nb::object numpy() { return imported_module("numpy"); }

nb::object pandas() { return imported_module("pandas"); }

std::int64_t exact_int(nb::handle value) {
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) throw backtest::ArithmeticFault(backtest::Fault::TooLarge);
    if (result == -1 && PyErr_Occurred()) throw nb::python_error();
    return result;
}

std::int64_t whole_number(nb::handle value) {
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

bool is_value_error(nb::python_error &error, const char *text) {
    return error.matches(PyExc_ValueError) && nb::str(error.value()).equal(nb::str(text));
}

void raise_fault(const backtest::ArithmeticFault &fault) {
    PyObject *type = fault.fault == backtest::Fault::NotANumber ? PyExc_ValueError
                     : fault.fault == backtest::Fault::IntegerDivision || fault.fault == backtest::Fault::Division
                         ? PyExc_ZeroDivisionError
                         : PyExc_OverflowError;
    raise(type, fault.what());
}

std::string stock_day_note(nb::handle code, std::int64_t day) { return code_text(code) + ", " + dates::iso_date(day); }

}  // namespace tulvan::backtest::host
