// The binding of a call to a function's parameters by the package's argument
// convention, and what a body reads of its call (Call).

#include "tulvan_native/function_object.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tulvan {

namespace {

// Sets the host's error and leaves the failure to be returned by the caller. With min 1 and max 2,
// no argument gives "at least 1 positional argument (0 given)" and three give "at most 2
// positional arguments (3 given)".
void raise_argument_count(const Spec &spec, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given) {
    const bool exact = min == max;
    const Py_ssize_t bound = given < min ? min : max;
    const char *how = exact ? "exactly" : (given < min ? "at least" : "at most");
    // CPython's own text for a function, word for word: callers match it
    PyErr_Format(PyExc_TypeError,
                 "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 spec.name,
                 how,
                 bound,
                 bound == 1 ? "" : "s",
                 given);
}

// The argument convention's text, kept word for word: callers match it.
void set_argument_type_error(const Param &param, PyObject *value) {
    // Reads the name of the exact type, so the parameter must have one. fits_argument accepts any
    // value for a parameter without one, which keeps check_argument from coming here with it.
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 param.name,
                 exact_type(param.type)->tp_name,
                 Py_TYPE(value)->tp_name);
}

// The parameter `name` of a native function made by any module of this build
// (they share one function type).
const Param &param_of(nb::handle function, const char *name) {
    // Wrong use from C++ is a logic_error here, apart from the TypeError that a wrong value gets.
    if (!is_native_function(function))
        throw std::logic_error(std::string(name) + ": not the argument of a native function");
    const Spec &spec = *as_function(function.ptr())->spec;
    for (const Param &param : spec.params)
        if (std::strcmp(param.name, name) == 0) {
            if (param.type == Type::Real) throw std::logic_error(std::string(name) + ": converted, not tested");
            return param;
        }
    throw std::logic_error(std::string(spec.name) + ": no parameter named " + name);
}

}  // namespace

// Fills one slot per parameter in declared order: positional arguments, then keywords or defaults.
// Conversion and type tests come last, so a wrong count or keyword is reported before a wrong
// type. On false the host's error is set.
bool Binder::bind(FunctionObject *self, PyObject *args, PyObject *kwargs, Call &call) {
    const Spec &spec = *self->spec;
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (spec.varargs) return bind_varargs(spec, args, kwargs, call);

    const auto count = static_cast<Py_ssize_t>(spec.params.size());
    if (given > count) {
        raise_argument_count(spec, self->first_default, count, given);
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) call.push(PyTuple_GET_ITEM(args, i));

    // Counts the keywords not yet matched to a parameter. At zero the loop stops looking names up,
    // and what is left after it is a keyword that is unknown, repeated or no string.
    Py_ssize_t keywords_left = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    for (Py_ssize_t i = given; i < count; ++i) {
        PyObject *value = nullptr;
        if (keywords_left > 0) {
            value = PyDict_GetItemWithError(kwargs, PyTuple_GET_ITEM(self->names, i));
            if (!value && PyErr_Occurred()) return false;
        }
        if (value) {
            --keywords_left;
            call.push(value);
        } else if (i < self->first_default) {
            // Reports i, the slots filled so far, keywords included: for three required parameters
            // a, b and c, a call with a=1 and c=3 stops at b and says 1 given.
            raise_argument_count(spec, self->first_default, count, i);
            return false;
        } else {
            // The defaults tuple starts at the first parameter that has one: with first_default 2,
            // parameter 3 reads item 1.
            call.push(PyTuple_GET_ITEM(self->defaults, i - self->first_default));
        }
    }
    if (keywords_left > 0 && !check_keywords(self, kwargs, given)) return false;
    return convert_and_test(self, call);
}

// Every keyword must name a parameter that was not given by position. The texts here and in
// bind_varargs are CPython's own for a function, word for word: callers match them.
bool Binder::check_keywords(FunctionObject *self, PyObject *kwargs, Py_ssize_t given) {
    const Spec &spec = *self->spec;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        // Has to come before the comparison below, which takes strings.
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.name);
            return false;
        }
        Py_ssize_t index = -1;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(self->names); ++i) {
            const int equal = PyUnicode_Compare(key, PyTuple_GET_ITEM(self->names, i));
            // -1 also means "sorts before", so it is a failure only with an error set.
            if (equal == -1 && PyErr_Occurred()) return false;
            if (equal == 0) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name, key);
            return false;
        }
        // This slot was already filled by position: f(1, a=2) with a as the first parameter.
        if (index < given) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", spec.name, key);
            return false;
        }
    }
    return true;
}

// A function of this kind takes no keywords. A key that is no string is reported ahead of an
// unexpected name, so the whole dictionary is walked before the first key is named.
bool Binder::bind_varargs(const Spec &spec, PyObject *args, PyObject *kwargs, Call &call) {
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        Py_ssize_t pos = 0;
        PyObject *key, *value, *first = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.name);
                return false;
            }
            if (!first) first = key;
        }
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name, first);
        return false;
    }
    // The argument tuple is kept whole: the value slots stay unfilled, and nothing is converted or
    // tested.
    call.varargs_ = nb::borrow(args);
    return true;
}

// Real parameters are converted first, then the exact types are tested, both in parameter order.
bool Binder::convert_and_test(const FunctionObject *self, Call &call) {
    // Each round takes the lowest set bit and clears it: a mask of 0b101 visits parameter 0, then
    // 2. Defaults pass through here as well as given values.
    for (std::uint32_t left = self->real_params; left; left &= left - 1) {
        const int i = std::countr_zero(left);
        PyObject *given = call.values_[i];
        if (given == Py_None && (self->none_accepted >> i & 1)) continue;
        const double value = PyFloat_AsDouble(given);
        // -1.0 is also a valid value, so the error indicator decides.
        if (value == -1.0 && PyErr_Occurred()) return false;
        PyObject *converted = PyFloat_FromDouble(value);
        if (!converted) return false;
        // Stores the new float before releasing the old value, so code run by that release does
        // not find a dead object in the slot.
        Py_SETREF(call.values_[i], converted);
    }
    for (std::uint32_t left = self->typed_params; left; left &= left - 1) {
        const int i = std::countr_zero(left);
        const Param &param = self->spec->params[i];
        PyTypeObject *expected = exact_type(param.type);
        PyObject *value = call.values_[i];
        // Subclasses are refused: True does not pass for an int. None passes where the parameter
        // accepts it.
        if (Py_TYPE(value) == expected || (value == Py_None && (self->none_accepted >> i & 1))) continue;
        set_argument_type_error(param, value);
        return false;
    }
    return true;
}

// The handle carries no reference of its own; a body that keeps the value beyond the call must
// take one.
nb::handle Call::arg(const char *name) const {
    const Spec &spec = *as_function(function_)->spec;
    for (std::size_t i = 0; i < spec.params.size(); ++i)
        if (std::strcmp(spec.params[i].name, name) == 0) return values_[i];
    throw std::logic_error(std::string("no parameter named ") + name);
}

const char *Call::name() const { return as_function(function_)->spec->name; }

nb::dict Call::globals() const { return nb::borrow<nb::dict>(as_function(function_)->globals); }

// Compares by identity the value a name has now with the one recorded at load. A name since
// rebound or deleted gives false, as does a function without a record. A `globals` argument
// replaces the function's own dictionary for the present value, not for the record.
bool Call::is_package_own(const char *name, nb::handle globals) const {
    FunctionObject *function = as_function(function_);
    if (!function->bound_at_load) return false;
    PyObject *key = static_str_of(function, name);
    if (!key) throw nb::python_error();
    PyObject *now = PyDict_GetItemWithError(globals.is_valid() ? globals.ptr() : function->globals, key);
    if (!now && PyErr_Occurred()) throw nb::python_error();
    PyObject *then = PyDict_GetItemWithError(function->bound_at_load, key);
    if (!then && PyErr_Occurred()) throw nb::python_error();
    return now && now == then;
}

// Gives the value recorded at load even if the name has been rebound since, where global() gives
// the present one. A name that was not recorded is a logic_error, while a failed lookup keeps the
// host's error.
nb::object Call::package_own(const char *name) const {
    FunctionObject *function = as_function(function_);
    PyObject *key = static_str_of(function, name);
    if (!key) throw nb::python_error();
    PyObject *then = function->bound_at_load ? PyDict_GetItemWithError(function->bound_at_load, key) : nullptr;
    if (!then) {
        if (PyErr_Occurred()) throw nb::python_error();
        throw std::logic_error(std::string(name) + ": not bound by the module as it loaded");
    }
    return nb::borrow(then);
}

// Looks in one dictionary and does not go on to the builtins, so a builtin the module has not
// bound itself raises NameError.
nb::object Call::global(const char *name, nb::handle globals) const {
    FunctionObject *function = as_function(function_);
    PyObject *key = static_str_of(function, name);
    if (!key) throw nb::python_error();
    PyObject *value = PyDict_GetItemWithError(globals.is_valid() ? globals.ptr() : function->globals, key);
    if (!value) {
        // Python's own text for an unbound global, word for word: callers match it
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw nb::python_error();
    }
    return nb::borrow(value);
}

nb::object Call::static_str(const char *utf8) const {
    PyObject *text = static_str_of(as_function(function_), utf8);
    if (!text) throw nb::python_error();
    return nb::borrow(text);
}

// Applies the test of convert_and_test to one value outside a call. A Real parameter throws in
// param_of, since it is converted rather than tested.
bool fits_argument(nb::handle function, const char *name, nb::handle value) {
    const Param &param = param_of(function, name);
    PyTypeObject *expected = exact_type(param.type);
    return !expected || Py_TYPE(value.ptr()) == expected || (value.is_none() && accepts_none(param));
}

void check_argument(nb::handle function, const char *name, nb::handle value) {
    if (fits_argument(function, name, value)) return;
    // The error has to be set before python_error is constructed, which takes over the one in
    // flight.
    set_argument_type_error(param_of(function, name), value.ptr());
    throw nb::python_error();
}

}  // namespace tulvan
