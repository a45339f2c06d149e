// The request path's failures as the libraries above it raise their own: the
// transport's errors as requests' (the body's reader, the trust bundle), a
// socket operation out of time as the standard library's timed-out one, a
// system call's failure as the host's OSError; urllib3 and requests translate
// the last two as they translate their own sockets' errors.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

#include <cstring>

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

void raise_os_error(const std::system_error &error) {
    const int code = error.code().value();
    // OSError(errno, text) makes the errno's own subclass, as the host's socket functions raise it
    raise_instance(nb::handle(PyExc_OSError)(code, std::strerror(code)));
}

}  // namespace tulvan::data_core
