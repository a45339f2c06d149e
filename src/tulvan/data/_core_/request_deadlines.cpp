// The bookkeeping of each request's deadlines: made by post, held in a context
// variable while post runs, where the answer socket's methods and the body's
// reader find it. requests runs a request to its end in the caller's context,
// and every thread, and every greenlet, runs in a context of its own; the
// thread alone would not do, as greenlets interleave many requests on one
// thread. The deadlines live on the heap, owned by a capsule, never on a stack
// that another greenlet may take over: the watchdog writes into them.

#include "_core_.hpp"

#include <utility>

namespace tulvan::data_core {

namespace {

constexpr char CAPSULE_NAME[] = "tulvan.data._core_.RequestDeadlines";

}  // namespace

ConnectionWatch RequestDeadlines::watch(nb::handle socket, Clock::time_point deadline) {
    const int descriptor = nb::cast<int>(socket.attr("fileno")());
    try {
        return ConnectionWatch(descriptor, deadline, aborted);
    } catch (const std::system_error &error) {
        raise_os_error(error);
    }
}

Clock::time_point after(Clock::time_point start, double seconds) {
    const std::chrono::duration<double> limit(seconds);
    if (limit >= Clock::time_point::max() - start) return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(limit);
}

double seconds_until(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

nb::object current_request_variable() {
    return nb::steal(PyContextVar_New("tulvan.data._core_.current_request", nullptr));
}

CurrentRequest::CurrentRequest(const Call &call) {
    PyObject *held = nullptr;
    if (PyContextVar_Get(call.global("_current_request").ptr(), nullptr, &held) < 0) throw nb::python_error();
    if (!held) return;
    holder_ = nb::steal(held);
    request_ = static_cast<RequestDeadlines *>(PyCapsule_GetPointer(held, CAPSULE_NAME));
    if (!request_) throw nb::python_error();
}

RequestScope::RequestScope(const Call &call)
    : variable_(call.global("_current_request")), request_(new RequestDeadlines()) {
    holder_ = nb::steal(PyCapsule_New(request_, CAPSULE_NAME, [](PyObject *capsule) {
        delete static_cast<RequestDeadlines *>(PyCapsule_GetPointer(capsule, CAPSULE_NAME));
    }));
    if (!holder_.is_valid()) {
        delete request_;
        throw nb::python_error();
    }
    token_ = nb::steal(PyContextVar_Set(variable_.ptr(), holder_.ptr()));
    if (!token_.is_valid()) throw nb::python_error();
}

RequestScope::~RequestScope() {
    // a context copied meanwhile may keep the deadlines: not the connection's duplicate descriptor
    request_->answer_watch = ConnectionWatch();
    if (PyContextVar_Reset(variable_.ptr(), token_.ptr()) < 0) PyErr_WriteUnraisable(variable_.ptr());
}

bool answer_past_deadline(const Call &call) {
    CurrentRequest request(call);
    return request && (request->aborted || (request->answer_deadline && Clock::now() >= *request->answer_deadline));
}

}  // namespace tulvan::data_core
