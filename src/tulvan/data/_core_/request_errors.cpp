// The request path's failures as the libraries above it raise their own: the
// transport's errors as requests' (the body's reader, the trust bundle), and a
// socket operation out of time as the standard library's timed-out one, which
// urllib3 and requests translate as they translate their own sockets' errors.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

namespace tulvan::data_core {

void raise_instance(nb::handle error) {
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw nb::python_error();
}

void raise_requests_error(const Call &call, const char *name, nb::python_error &cause, nb::handle request) {
    nb::object error = call.global("requests_exceptions").attr(name)(cause.value(), nb::arg("request") = request);
    PyException_SetCause(error.ptr(), cause.value().inc_ref().ptr());
    raise_instance(error);
}

void raise_timed_out(const char *text) { raise(PyExc_TimeoutError, text); }

void raise_timed_out(nb::python_error &cause, const char *text) {
    nb::raise_from(cause, PyExc_TimeoutError, "%s", text);
}

}  // namespace tulvan::data_core
