// The read limit as one deadline for the whole answer. requests and urllib3
// bound each wait for data, and one of their reads (a status line, a header, a
// chunk's size line, the trailers, a gzip header) may wait many times; so every
// request is made through a TLS socket whose reads all share one deadline,
// counted from the first read, that is from when the request has been sent.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <chrono>

namespace tulvan::data_core {

namespace {

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// _AnswerSocket.read, which SSLSocket's recv and recv_into call for every read.
// urllib3 sets the read limit as the socket's timeout just before it reads the
// status line: the first read takes it as the deadline, and every read waits
// only for what is left of it. Past it a read fails as a timed-out read of
// the socket would, and urllib3 and requests make that their ReadTimeout.
nb::object read(Call &call) {
    auto [self, length, buffer] = call.args<3>();
    const double now = monotonic_seconds();
    nb::object deadline = nb::getattr(self, "answer_deadline", nb::none());
    if (deadline.is_none()) {
        nb::object limit = self.attr("gettimeout")();
        if (limit.is_none()) return call.global("SSLSocket").attr("read")(self, length, buffer);
        deadline = nb::float_(now + nb::cast<double>(limit));
        nb::setattr(self, "answer_deadline", deadline);
    }
    const double left = nb::cast<double>(deadline) - now;
    // the standard library's own text for a read that timed out
    if (left <= 0) raise(PyExc_TimeoutError, "The read operation timed out");
    self.attr("settimeout")(left);
    return call.global("SSLSocket").attr("read")(self, length, buffer);
}

const Spec read_spec{
    .name = "read",
    .params = {{"self"}, {"len", nullptr, Type::Any, int_default(1024)}, {"buffer", nullptr, Type::Any, none_default}},
    .body = read,
};

// _AnswerAdapter.build_connection_pool_key_attributes: requests' own, and a
// TLS context of the answer socket for the pool, trusting exactly what
// requests would trust for this request (trust_context.cpp).
nb::object pool_key_attributes(Call &call) {
    auto [self, request, verify, cert] = call.args<4>();
    auto attributes =
        unpack(call.global("HTTPAdapter").attr("build_connection_pool_key_attributes")(self, request, verify, cert), 2);
    attributes[1]["ssl_context"] = trusted_context(call, self, request, verify);
    return nb::make_tuple(attributes[0], attributes[1]);
}

const Spec pool_key_attributes_spec{
    .name = "build_connection_pool_key_attributes",
    .params = {{"self"}, {"request"}, {"verify"}, {"cert", nullptr, Type::Any, none_default}},
    .body = pool_key_attributes,
};

// What requests.post does, through the answer adapter: one session per
// request, closed with it, so no connection outlives the call.
nb::object post(Call &call) {
    auto [url, data, timeout, adapter, hooks] = call.args<5>();
    nb::object session = call.global("Session")();
    nb::object response;
    try {
        session.attr("mount")("https://", adapter());
        response = session.attr("post")(url,
                                        nb::arg("data") = data,
                                        nb::arg("timeout") = timeout,
                                        nb::arg("allow_redirects") = false,
                                        nb::arg("hooks") = hooks);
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
                   "A TLS socket whose reads share one deadline: the read limit, counted from the first read.",
                   {{"read", method(module, read_spec)}});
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
