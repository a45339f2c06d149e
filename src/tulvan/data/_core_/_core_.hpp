// What the sources of tulvan.data._core_ declare to one another: each file does
// one job, and _core_.cpp, the module's entry, puts them together.
#pragma once

#include "tulvan_native/function.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

namespace tulvan {
class Module;
}

namespace tulvan::data_core {

// ---------------------------------------------------------------- settings.cpp

// API_URL: "https://" + TULVAN_API_HOST, or "https://" alone when it is unset.
nb::str api_url();
// The URL of a service path: API_URL resolved against it. Without a host,
// requests' ConnectionError naming TULVAN_API_HOST, before anything is sent.
nb::object request_url(const Call &call, nb::handle path);
// The host of a request as the system's address lookup reads it. requests hands
// urllib3 an IPv6 address's zone as the URL writes it ("fe80::1%25eth0"), which
// no lookup reads: the zone is set off by "%" alone there ("fe80::1%eth0").
nb::object host_to_look_up(nb::handle host);

// ---------------------------------------------------------------- answer_deadline.cpp

// The module's post: requests.post through sockets that keep the request's two
// deadlines (the connect limit over TCP and the TLS handshake, the read limit
// over the whole answer), with the response hooks `hooks`.
nb::object answer_post(const Module &module, nb::handle hooks);

// ---------------------------------------------------------------- connection_watchdog.cpp

using Clock = std::chrono::steady_clock;

// A connection aborted when `deadline` passes, unless released first: `aborted`
// is set, then the socket is shut down and disconnected by a thread shared by
// every request, so a read in progress on it fails at once; its descriptor stays
// open. Released when destroyed. Throws std::system_error when the process has
// no descriptor left for the watchdog's duplicate of the connection's.
class ConnectionWatch {
public:
    ConnectionWatch() = default;
    ConnectionWatch(int descriptor, Clock::time_point deadline, std::atomic<bool> &aborted);
    ConnectionWatch(ConnectionWatch &&other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ConnectionWatch &operator=(ConnectionWatch &&other) noexcept;
    ~ConnectionWatch() { release(); }

private:
    void release() noexcept;
    std::uint64_t id_ = 0;
};

// ---------------------------------------------------------------- request_deadlines.cpp

// One request's deadlines: the connect limit's, counted from the request's
// start, and the read limit's, counted from its answer's first read; the limits
// as urllib3 set them on its socket; whether the watchdog aborted its connection.
// Made by post and held by the context the request runs in, not by its thread:
// greenlets run many requests on one thread, each in a context of its own.
struct RequestDeadlines {
    Clock::time_point started = Clock::now();
    // in seconds, once the handshake or the answer began
    double connect_limit = 0;
    double read_limit = 0;
    bool handshake_done = false;
    std::optional<Clock::time_point> answer_deadline;
    // set by the watchdog when it aborted the connection: before the watches, which it outlives
    std::atomic<bool> aborted{false};
    ConnectionWatch answer_watch;

    // A watch that aborts the connection of `socket` at `deadline`. A process
    // out of descriptors fails with the host's OSError, which urllib3 and
    // requests turn into requests' ConnectionError, as any failed connection.
    ConnectionWatch watch(nb::handle socket, Clock::time_point deadline);
};

// The deadline `seconds` after `start`; one past the clock's range (the
// longest limit a setting takes, some 292 years, added to the clock's own
// count) is none: the clock's last point.
Clock::time_point after(Clock::time_point start, double seconds);
double seconds_until(Clock::time_point deadline);

// A new context variable, for the request post is making in each context: the
// module keeps it as `_current_request`, made once as it loads.
nb::object current_request_variable();

// The request post is making in the current context, held while it is used;
// none outside post (a socket of the answer adapter used on its own).
class CurrentRequest {
public:
    explicit CurrentRequest(const Call &call);
    explicit operator bool() const { return request_ != nullptr; }
    RequestDeadlines *operator->() const { return request_; }
    RequestDeadlines &operator*() const { return *request_; }

private:
    nb::object holder_;
    RequestDeadlines *request_ = nullptr;
};

// A new request, current in post's context from post's start to its end.
class RequestScope {
public:
    explicit RequestScope(const Call &call);
    ~RequestScope();
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;
    const RequestDeadlines &operator*() const { return *request_; }

private:
    nb::object variable_, holder_, token_;
    RequestDeadlines *request_;
};

// Whether the answer of the request made in the current context is past its
// read limit's deadline: a body that decodes on after its last read checks it.
bool answer_past_deadline(const Call &call);

// ---------------------------------------------------------------- request_errors.cpp

// `error`, an exception instance, raised as it is.
[[noreturn]] void raise_instance(nb::handle error);
// requests' error `name` (of requests.exceptions) for `request`, raised as
// requests raises it from the transport's error `cause`, which becomes its cause.
[[noreturn]] void raise_requests_error(const Call &call, const char *name, nb::python_error &cause, nb::handle request);
// A socket operation past its deadline, failed as the standard library's own
// timed-out operation (its text), which urllib3 and requests turn into their
// ReadTimeout; with the error the operation raised as its cause, when it raised.
[[noreturn]] void raise_timed_out(const char *text);
[[noreturn]] void raise_timed_out(nb::python_error &cause, const char *text);
// A system call's failure as the host's OSError (of the errno's subclass).
[[noreturn]] void raise_os_error(const std::system_error &error);

// ---------------------------------------------------------------- trust_context.cpp

// The TLS context for `request` through the answer adapter `adapter`: trusting
// what requests would trust for it (`verify`, as requests resolved it), its
// sockets the adapter's. A bundle file's is kept on the adapter's class while the
// file holds the same bytes, for the few bundles used last; a folder's is new.
nb::object trusted_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle verify);
// The adapter's cert_verify: requests' own, leaving no bundle for urllib3 to load per connection.
extern const Spec cert_verify_spec;

// ---------------------------------------------------------------- answer_body.cpp

// The hook that reads every answer's body whole.
extern const Spec read_answer_spec;

// ---------------------------------------------------------------- reply_table.cpp

// The records of the answer's reply as a table; the service's failure message,
// or "데이터 없음" for a reply without rows or fields.
nb::object reply_table(const Call &call, nb::handle response);

// ---------------------------------------------------------------- call_api.cpp

extern const Spec call_api_spec;

// ---------------------------------------------------------------- date_columns.cpp

// Whether pandas' type test `test_name` (imported by the module) holds for the column.
bool type_test(const Call &call, const char *test_name, nb::handle column);
// The DATE column: eight digits year-month-day, whether it holds text or numbers.
nb::object parse_dates(const Call &call, nb::handle column);
// The DATETIME column of `df`, from its time of day and, when there is one, its DATE.
void convert_datetime(const Call &call, nb::handle df);

// ---------------------------------------------------------------- format_columns.cpp

extern const Spec format_columns_spec;

}  // namespace tulvan::data_core
