// The certificate authorities a request trusts, loaded once per bundle.
//
// requests decides what a request trusts: the bundle REQUESTS_CA_BUNDLE or
// CURL_CA_BUNDLE names, which its session resolves into the adapter's
// `verify`, else its own default bundle (certifi's). Its versions hand that
// trust to the connection differently (2.32.3 and 2.32.4 put a context of
// their own into the pool's settings and name no bundle; later ones name the
// bundle for urllib3 to load into each connection's context), so the answer
// adapter resolves the bundle as requests does and loads it into the context
// it hands the pool itself. Loading certifi's hundred-odd certificates costs
// several times the rest of a call, so the loaded context is kept per bundle,
// on the adapter class, while the file keeps its size, modification time and
// inode: a changed bundle, or a variable naming another, counts from the
// next call. The connection stays per call, and every handshake verifies the
// chain and the host name.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

namespace tulvan::data_core {

namespace {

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

// The context with the bundle loaded; a bundle that holds no certificate is
// refused with requests' error, as requests refuses it.
nb::object loaded_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle location) {
    nb::object context = verifying_context(call, adapter);
    const bool is_folder = is_true(call.global("os").attr("path").attr("isdir")(location));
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

}  // namespace

nb::object trusted_context(const Call &call, nb::handle adapter, nb::handle request, nb::handle verify) {
    nb::object location = bundle_location(call, verify);
    nb::object status;
    try {
        status = call.global("os").attr("stat")(location);
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_OSError)) throw;
        // requests refuses a bundle that is not there before it connects (cert_verify);
        // this context trusts nothing meanwhile
        return verifying_context(call, adapter);
    }
    nb::object stamp = nb::make_tuple(status.attr("st_size"), status.attr("st_mtime_ns"), status.attr("st_ino"));
    nb::object contexts = adapter.attr("trust_contexts");
    nb::object kept = dict_entry(contexts, location);
    if (kept.is_valid() && kept[0].equal(stamp)) return kept[1];
    // Threads may load one bundle at once: each hands out only a context it has
    // finished, and the last one stored is kept.
    nb::object context = loaded_context(call, adapter, request, location);
    contexts[location] = nb::make_tuple(stamp, context);
    return context;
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
