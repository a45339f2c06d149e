#include "tulvan_native/errors.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace tulvan {

namespace {

// Function pointers only: no Python object lives in static storage.
std::vector<ErrorTranslator> &translators() {
    static std::vector<ErrorTranslator> added;
    return added;
}

}  // namespace

void add_error_translator(ErrorTranslator translator) {
    std::vector<ErrorTranslator> &added = translators();
    if (std::find(added.begin(), added.end(), translator) == added.end()) added.push_back(translator);
}

void set_python_error(const char *function) noexcept {
    for (ErrorTranslator translate : translators())
        if (translate()) return;
    try {
        throw;
    } catch (nb::python_error &error) {
        error.restore();
    } catch (const nb::builtin_exception &error) {
        PyObject *type = PyExc_RuntimeError;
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
    return nb::python_error();
}

}  // namespace tulvan
