// What the sources of tulvan.data._core_ declare to one another: each file does
// one job, and _core_.cpp, the module's entry, puts them together.
#pragma once

#include "tulvan_native/function.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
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

// ---------------------------------------------------------------- answer_deadline.cpp

// The module's post: requests.post through sockets that keep the request's two
// deadlines (the connect limit over TCP and the TLS handshake, the read limit
// over the whole answer), with the response hooks `hooks`.
nb::object answer_post(const Module &module, nb::handle hooks);
// Whether the answer of the request this thread is making is past its read
// limit's deadline: a body that decodes on after its last read checks it.
bool answer_past_deadline();

// ---------------------------------------------------------------- connection_watchdog.cpp

// A connection aborted when `deadline` passes, unless released first: `aborted`
// is set, then the socket is shut down and disconnected by a thread shared by
// every request, so a read in progress on it fails at once; its descriptor stays
// open. Released when destroyed.
class ConnectionWatch {
public:
    ConnectionWatch() = default;
    ConnectionWatch(int descriptor, std::chrono::steady_clock::time_point deadline, std::atomic<bool> &aborted);
    ConnectionWatch(ConnectionWatch &&other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ConnectionWatch &operator=(ConnectionWatch &&other) noexcept;
    ~ConnectionWatch() { release(); }

private:
    void release() noexcept;
    std::uint64_t id_ = 0;
};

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
// requests' error `name` (of requests.exceptions) for `request`, raised as
// requests raises it from the transport's error `cause`, which becomes its cause.
[[noreturn]] void raise_requests_error(const Call &call, const char *name, nb::python_error &cause, nb::handle request);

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
