// The limits as deadlines. requests and urllib3 bound each wait for data, and
// one of their reads (a status line, a header, a chunk's size line, the
// trailers, a gzip header) may wait many times; TLS itself handles a key update
// inside the read that meets it and reads on for as long as records come; and
// TCP and the TLS handshake each get the whole connect limit. So every request
// is made through a TLS socket that keeps two deadlines of its request: the
// connect limit, counted from the start of the request, which the handshake
// waits only until, and the read limit, counted from the first read, that is
// from when the request has been sent, which every read waits only until. At
// each deadline the connection watchdog aborts the connection, so a read that
// does not return ends then too.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

namespace tulvan::data_core {

namespace {

constexpr char READ_TIMED_OUT[] = "The read operation timed out";
constexpr char HANDSHAKE_TIMED_OUT[] = "The handshake operation timed out";

// `operation`, on the connection of `request`. When the watchdog aborted the
// connection meanwhile, the operation timed out, whatever it raised (the cause)
// or returned (what came just before, or the end of the stream).
template <typename Operation>
nb::object unless_aborted(const RequestDeadlines &request, const char *timed_out, Operation &&operation) {
    nb::object result;
    try {
        result = operation();
    } catch (nb::python_error &error) {
        if (request.aborted) raise_timed_out(error, timed_out);
        throw;
    }
    if (request.aborted) raise_timed_out(timed_out);
    return result;
}

// _AnswerSocket.do_handshake, which SSLSocket calls as the TLS context wraps a
// new connection. urllib3 has set the connect limit as the socket's timeout,
// and the TCP connect has waited under it: the handshake waits only until the
// connect limit's deadline, counted from the request's start.
nb::object do_handshake(Call &call) {
    auto [self, block] = call.args<2>();
    CurrentRequest request(call);
    nb::object limit = self.attr("gettimeout")();
    nb::object handshake = call.global("SSLSocket").attr("do_handshake");
    // `block` only where the caller gave it: the SSLSocket of a monkey-patched
    // standard library (gevent's) takes no argument
    auto shake_hands = [&] { return block.is_none() ? handshake(self) : handshake(self, block); };
    if (!request || limit.is_none()) return shake_hands();

    request->connect_limit = nb::cast<double>(limit);
    const Clock::time_point deadline = after(request->started, request->connect_limit);
    const double left = seconds_until(deadline);
    if (left <= 0) raise_timed_out(HANDSHAKE_TIMED_OUT);
    self.attr("settimeout")(left);
    nb::object result = unless_aborted(*request, HANDSHAKE_TIMED_OUT, [&] {
        // watched for the handshake alone: released before the abort is checked
        ConnectionWatch watch = request->watch(self, deadline);
        return shake_hands();
    });
    // the request is sent under the timeout urllib3 set
    self.attr("settimeout")(limit);
    request->handshake_done = true;
    return result;
}

const Spec do_handshake_spec{
    .name = "do_handshake",
    .params = {{"self"}, {"block", nullptr, Type::Any, none_default}},
    .body = do_handshake,
};

// _AnswerSocket.read, which SSLSocket's recv and recv_into call for every read.
// urllib3 sets the read limit as the socket's timeout just before it reads the
// status line: the first read takes it as the deadline and has the watchdog
// abort the connection then, and every read waits only for what is left of it.
nb::object read(Call &call) {
    auto [self, length, buffer] = call.args<3>();
    CurrentRequest request(call);
    nb::object socket_read = call.global("SSLSocket").attr("read");
    if (!request) return socket_read(self, length, buffer);
    if (!request->answer_deadline) {
        nb::object limit = self.attr("gettimeout")();
        if (limit.is_none()) return socket_read(self, length, buffer);
        request->read_limit = nb::cast<double>(limit);
        const Clock::time_point deadline = after(Clock::now(), request->read_limit);
        request->answer_watch = request->watch(self, deadline);
        request->answer_deadline = deadline;
    }
    const double left = seconds_until(*request->answer_deadline);
    if (left <= 0 || request->aborted) raise_timed_out(READ_TIMED_OUT);
    self.attr("settimeout")(left);
    return unless_aborted(*request, READ_TIMED_OUT, [&] { return socket_read(self, length, buffer); });
}

const Spec read_spec{
    .name = "read",
    .params = {{"self"}, {"len", nullptr, Type::Any, int_default(1024)}, {"buffer", nullptr, Type::Any, none_default}},
    .body = read,
};

// _AnswerAdapter.build_connection_pool_key_attributes: requests' own, the host
// as the address lookup reads it (settings.cpp), and a TLS context of the answer
// socket for the pool, trusting exactly what requests would trust for this
// request (trust_context.cpp).
nb::object pool_key_attributes(Call &call) {
    auto [self, request, verify, cert] = call.args<4>();
    auto attributes =
        unpack(call.global("HTTPAdapter").attr("build_connection_pool_key_attributes")(self, request, verify, cert), 2);
    attributes[0]["host"] = host_to_look_up(attributes[0]["host"]);
    attributes[1]["ssl_context"] = trusted_context(call, self, request, verify);
    return nb::make_tuple(attributes[0], attributes[1]);
}

const Spec pool_key_attributes_spec{
    .name = "build_connection_pool_key_attributes",
    .params = {{"self"}, {"request"}, {"verify"}, {"cert", nullptr, Type::Any, none_default}},
    .body = pool_key_attributes,
};

// "TULVAN_READ_TIMEOUT=3 s over the whole answer": requests' ReadTimeout says
// only that a read timed out, also when the TLS handshake outlasted the connect
// limit. Its type and text stay; the note names the setting that ran out.
void note_timeout(const Call &call, nb::python_error &error, const RequestDeadlines &request) {
    if (!error.matches(call.global("requests_exceptions").attr("ReadTimeout"))) return;
    const bool connecting = !request.handshake_done;
    // the limit as set: its shortest digits, not %g's six ("3" for 3.0)
    nb::object limit = nb::repr(nb::float_(connecting ? request.connect_limit : request.read_limit));
    error.value().attr("add_note")(format(connecting ? "TULVAN_CONNECT_TIMEOUT={} s over TCP and the TLS handshake"
                                                     : "TULVAN_READ_TIMEOUT={} s over the whole answer",
                                          limit.attr("removesuffix")(".0")));
}

// What requests.post does, through the answer adapter: one session per
// request, closed with it, so no connection outlives the call; the request's
// deadlines are current in the caller's context meanwhile.
nb::object post(Call &call) {
    auto [url, data, timeout, adapter, hooks] = call.args<5>();
    RequestScope request(call);
    nb::object session = call.global("Session")();
    nb::object response;
    try {
        session.attr("mount")("https://", adapter());
        response = session.attr("post")(url,
                                        nb::arg("data") = data,
                                        nb::arg("timeout") = timeout,
                                        nb::arg("allow_redirects") = false,
                                        nb::arg("hooks") = hooks);
    } catch (nb::python_error &error) {
        session.attr("close")();
        note_timeout(call, error, *request);
        throw;
    } catch (...) {
        session.attr("close")();
        throw;
    }
    session.attr("close")();
    return response;
}

const Spec post_spec{
    .name = "post",
    .params = {{"url"}, {"data"}, {"timeout"}, {"adapter"}, {"hooks"}},
    .body = post,
};

// A class of the host made here, as a class statement makes it (its bases
// resolved as one resolves them); its methods bind as a Python function's do
// (the package's functions do not bind to an instance).
nb::object make_class(const Module &module, const char *name, nb::handle base, const char *doc,
                      std::initializer_list<std::pair<const char *, nb::handle>> members) {
    nb::object made = nb::module_::import_("types").attr("new_class")(name, nb::make_tuple(base));
    made.attr("__module__") = module.global("__name__");
    made.attr("__doc__") = doc;
    for (auto [member, value] : members) nb::setattr(made, member, value);
    return made;
}

nb::object method(const Module &module, const Spec &spec) {
    return nb::steal(PyInstanceMethod_New(module.function(spec).ptr()));
}

}  // namespace

nb::object answer_post(const Module &module, nb::handle hooks) {
    nb::object socket_class =
        make_class(module,
                   "_AnswerSocket",
                   module.global("SSLSocket"),
                   "A TLS socket that keeps its request's deadlines: the connect limit for the handshake, the "
                   "read limit, counted from the first read, for every read.",
                   {{"do_handshake", method(module, do_handshake_spec)}, {"read", method(module, read_spec)}});
    nb::object adapter_class =
        make_class(module,
                   "_AnswerAdapter",
                   module.global("HTTPAdapter"),
                   "requests' adapter whose TLS sockets are _AnswerSockets, its contexts kept per trust bundle.",
                   {{"build_connection_pool_key_attributes", method(module, pool_key_attributes_spec)},
                    {"cert_verify", method(module, cert_verify_spec)},
                    {"socket_class", socket_class},
                    {"trust_contexts", nb::dict()}});
    return nb::module_::import_("functools")
        .attr("partial")(module.function(post_spec), nb::arg("adapter") = adapter_class, nb::arg("hooks") = hooks);
}

}  // namespace tulvan::data_core
