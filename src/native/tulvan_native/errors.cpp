/*
 * Maps the C++ exception in flight to a Python error. Translators kept in the interpreter's state
 * get the first try, and the first to return true ends the search; otherwise the exception is
 * rethrown into a chain of handlers that picks the Python type. A translator has to be added
 * before the errors it is meant for are raised.
 */
#include "tulvan_native/errors.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace tulvan {

namespace {

using Translators = std::vector<ErrorTranslator>;

// The translators the build's modules added. A call is translated by the copy
// of this library in the module that made the function type the modules share
// (function_type.cpp), so the list is kept where that type is: in the
// interpreter's state, under the build's mark. Function pointers only.
Translators &translators() {
    PyObject *state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!state) {
        static Translators own;  // no state to share: this module's alone
        return own;
    }
    nb::str key("tulvan.error_translators." TULVAN_BUILD_MARK);
    // A null result means either an absent key or a failed lookup; only PyErr_Occurred tells them
    // apart.
    PyObject *kept = PyDict_GetItemWithError(state, key.ptr());
    if (!kept) {
        if (PyErr_Occurred()) throw nb::python_error();
        // The capsule owns the list and has no name, so PyCapsule_GetPointer below must also be
        // given a null name.
        nb::capsule list(new Translators(), [](void *p) noexcept { delete static_cast<Translators *>(p); });
        if (PyDict_SetItem(state, key.ptr(), list.ptr()) < 0) throw nb::python_error();
        // Borrowed: the reference the state dict now holds keeps the list alive after the local
        // capsule is gone.
        kept = list.ptr();
    }
    return *static_cast<Translators *>(PyCapsule_GetPointer(kept, nullptr));
}

}  // namespace

void add_error_translator(ErrorTranslator translator) {
    Translators &added = translators();
    if (std::find(added.begin(), added.end(), translator) == added.end()) added.push_back(translator);
}

void set_python_error(const char *function) noexcept {
    try {
        // Reading the list can throw, for it may be created here, hence the try around it.
        for (ErrorTranslator translate : translators())
            if (translate()) return;
    } catch (...) {
        // the list could not be read: the standard translation below
        PyErr_Clear();
    }
    try {
        // Once the handler above has ended, the caller's exception is the current one again, so
        // this rethrows that one. The handlers run from specific to general: std::exception placed
        // earlier would take std::out_of_range and give RuntimeError instead of IndexError.
        throw;
    } catch (nb::python_error &error) {
        error.restore();
    } catch (const nb::builtin_exception &error) {
        PyObject *type = PyExc_RuntimeError;
        // A kind without a case keeps RuntimeError.
        switch (error.type()) {
            case nb::exception_type::stop_iteration: type = PyExc_StopIteration; break;
            case nb::exception_type::index_error: type = PyExc_IndexError; break;
            case nb::exception_type::key_error: type = PyExc_KeyError; break;
            case nb::exception_type::value_error: type = PyExc_ValueError; break;
            case nb::exception_type::type_error: type = PyExc_TypeError; break;
            case nb::exception_type::buffer_error: type = PyExc_BufferError; break;
            case nb::exception_type::import_error: type = PyExc_ImportError; break;
            case nb::exception_type::attribute_error: type = PyExc_AttributeError; break;
            default: break;
        }
        PyErr_SetString(type, error.what());
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const nb::cast_error &) {
        PyErr_Format(PyExc_TypeError, "%s(): a value has an unexpected type", function);
    } catch (const std::domain_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::invalid_argument &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::length_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::out_of_range &error) {
        PyErr_SetString(PyExc_IndexError, error.what());
    } catch (const std::range_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::overflow_error &error) {
        PyErr_SetString(PyExc_OverflowError, error.what());
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_Format(PyExc_SystemError, "%s(): an unknown C++ exception", function);
    }
}

nb::python_error python_error_in_flight(const char *function) {
    set_python_error(function);
    // The constructor takes the pending Python error out of the interpreter, so one must have been
    // set just before.
    return nb::python_error();
}

}  // namespace tulvan
