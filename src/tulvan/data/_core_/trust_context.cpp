// The certificate authorities a request trusts: what requests would trust for
// it at that moment.
//
// requests decides what a request trusts: the bundle REQUESTS_CA_BUNDLE or
// CURL_CA_BUNDLE names, which its session resolves into the adapter's
// `verify`, else its own default bundle (certifi's). Its versions hand that
// trust to the connection differently (2.32.3 and 2.32.4 put a context of
// their own into the pool's settings and name no bundle; later ones name the
// bundle for urllib3 to load into each connection's context), so the answer
// adapter resolves the bundle as requests does and loads it into the context
// it hands the pool itself.
//
// A bundle file: loading certifi's hundred-odd certificates costs several
// times the rest of a call, so its context is kept, on the adapter class, and
// used while the file holds the same bytes. They are read and compared at
// every call, some tens of microseconds: a file rewritten keeping its size,
// modification time and inode (cp -p, tar x, fixed file times) counts from the
// next call. Only the bundles used last are kept, so a process that writes a
// bundle per call stays flat.
//
// A folder (OpenSSL's hashed directory): a context reads an authority from it
// only when a handshake looks it up, and keeps it. requests gives each
// connection a new context, and so does each call here: it trusts what the
// folder holds at its handshake.
//
// The connection stays per call, and every handshake verifies the chain and
// the host name.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

namespace tulvan::data_core {

namespace {

// The bundle files whose contexts are kept: those used last.
constexpr std::size_t KEPT_BUNDLES = 4;

// The bundle `verify` names, or requests' own default, as its adapter resolves it.
nb::object bundle_location(const Call &call, nb::handle verify) {
    if (nb::isinstance<nb::str>(verify)) return nb::borrow(verify);
    nb::object utils = call.global("requests_utils");
    return utils.attr("extract_zipped_paths")(utils.attr("DEFAULT_CA_BUNDLE_PATH"));
}

// urllib3's context for a connection that verifies, its sockets the adapter's.
nb::object verifying_context(const Call &call, nb::handle adapter) {
    nb::object context = call.global("create_urllib3_context")();
    context.attr("sslsocket_class") = adapter.attr("socket_class");
    return context;
}

// The context with the bundle file or folder loaded; a bundle that holds no
// certificate is refused with requests' error, as requests refuses it.
nb::object loaded_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle location,
                          bool is_folder) {
    nb::object context = verifying_context(call, adapter);
    try {
        if (is_folder)
            context.attr("load_verify_locations")(nb::arg("capath") = location);
        else
            context.attr("load_verify_locations")(nb::arg("cafile") = location);
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_OSError)) throw;
        raise_requests_error(call, "SSLError", error, request);
    }
    return context;
}

// The file's bytes, kept beside its context to compare (comparing them costs
// less than hashing them); None when it cannot be read, and loading it then
// fails as urllib3's load would.
nb::object bundle_bytes(const Call &call, nb::handle location) {
    try {
        return call.global("Path")(location).attr("read_bytes")();
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_OSError)) throw;
        return nb::none();
    }
}

// `entry` kept for `location` as the one used last, and the least recently used
// past KEPT_BUNDLES dropped. Each step is one operation of the dict, which
// holds whatever other threads did to it meanwhile.
void keep(nb::handle contexts, nb::handle location, nb::handle entry) {
    contexts.attr("pop")(location, nb::none());  // an insertion goes last
    if (PyObject_SetItem(contexts.ptr(), location.ptr(), entry.ptr()) < 0) throw nb::python_error();
    nb::object locations = nb::steal(PySequence_List(contexts.ptr()));
    if (!locations.is_valid()) throw nb::python_error();
    const std::size_t count = nb::len(locations);
    for (std::size_t i = 0; i + KEPT_BUNDLES < count; ++i) contexts.attr("pop")(locations[i], nb::none());
}

// The bundle file's context, kept while the file holds the bytes it was loaded from.
nb::object file_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle location) {
    nb::object bytes = bundle_bytes(call, location);
    if (bytes.is_none()) return loaded_context(call, adapter, request, location, false);
    nb::object contexts = adapter.attr("trust_contexts");
    nb::object kept = contexts.attr("pop")(location, nb::none());
    if (!kept.is_none() && kept[0].equal(bytes)) {
        keep(contexts, location, kept);
        return kept[1];
    }
    nb::object context = loaded_context(call, adapter, request, location, false);
    // kept only when the bytes were the same before and after the load, so that it loaded those
    if (bundle_bytes(call, location).equal(bytes)) keep(contexts, location, nb::make_tuple(bytes, context));
    return context;
}

}  // namespace

nb::object trusted_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle verify) {
    nb::object location = bundle_location(call, verify);
    nb::object path = call.global("os").attr("path");
    // requests refuses a bundle that is not there before it connects (cert_verify);
    // this context trusts nothing meanwhile
    if (!is_true(path.attr("exists")(location))) return verifying_context(call, adapter);
    if (is_true(path.attr("isdir")(location))) return loaded_context(call, adapter, request, location, true);
    return file_context(call, adapter, request, location);
}

// _AnswerAdapter.cert_verify: requests' own checks (a bundle that is not
// there, a client certificate), then no bundle for urllib3 to load into each
// connection: the pool's context holds it already.
nb::object cert_verify(Call &call) {
    auto [self, connection, url, verify, cert] = call.args<5>();
    call.global("HTTPAdapter").attr("cert_verify")(self, connection, url, verify, cert);
    connection.attr("ca_certs") = nb::none();
    connection.attr("ca_cert_dir") = nb::none();
    return nb::none();
}

const Spec cert_verify_spec{
    .name = "cert_verify",
    .params = {{"self"}, {"conn"}, {"url"}, {"verify"}, {"cert"}},
    .body = cert_verify,
};

}  // namespace tulvan::data_core
