// Where requests go: the host read from the environment when the module loads,
// and the URL of a request built from it. (The time limits are read in Python,
// tulvan/data/_time_limits.py, before the module loads.)

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

#include <cstdlib>
#include <string>

namespace tulvan::data_core {

namespace {

constexpr char NO_HOST[] =
    "market-data service host is missing: set the environment variable TULVAN_API_HOST "
    "(host[:port], read when tulvan is imported)";
constexpr char NOT_A_HOST[] =
    "market-data service host '{}' holds a scheme or a path: set the environment variable TULVAN_API_HOST "
    "to host[:port] alone (read when tulvan is imported)";
constexpr char NOT_A_HOST_CHARACTER[] =
    "market-data service host '{}' holds {!r}, which a host[:port] cannot hold: set the environment variable "
    "TULVAN_API_HOST to host[:port] alone (read when tulvan is imported)";

// What a host[:port] is made of: a name's letters, digits, "-", "." (and the
// "_" and "~" a name may hold), the port's ":", an IPv6 address's brackets.
// Anything else (a backslash, "@", "?", "#", a space) would send a request to
// another host or path than the one named.
bool is_host_character(nb::handle character) {
    return is_true(character.attr("isalnum")()) || contains(nb::str("-._~:[]"), character);
}

// The host without the "%25" that sets an IPv6 address's zone off inside its
// brackets ("[fe80::1%25eth0]:8443", as a URL writes it and urllib3 reads it):
// the one percent sign a host[:port] holds, before a zone of a character or more.
nb::object without_zone_delimiter(nb::handle host) {
    const auto parts = unpack(host.attr("partition")("%25"), 3);
    const nb::object &address = parts[0], &zone_and_port = parts[2];
    const bool in_brackets = contains(address, nb::str("[")) && !contains(address, nb::str("]"));
    if (!is_true(parts[1]) || !in_brackets || nb::cast<Py_ssize_t>(zone_and_port.attr("find")("]")) < 1)
        return nb::borrow(host);
    return nb::str("").attr("join")(nb::make_tuple(address, zone_and_port));
}

}  // namespace

nb::str api_url() {
    const char *host = std::getenv("TULVAN_API_HOST");
    return nb::str((std::string("https://") + (host ? host : "")).c_str());
}

// API_URL is read at each call, so that a caller may point it elsewhere; an
// empty host is refused as an unreachable service is, with the client's own
// error, but at once and with a text that names the setting. So is a host
// given with a scheme or a path ("https://127.0.0.1:40391"), which would
// otherwise send the request to a host named "https", and a host holding a
// character no host[:port] holds ("host:8443\api" would send the request,
// credentials included, to the path "/%5Capi"); an IPv6 zone's "%25" it holds.
nb::object request_url(const Call &call, nb::handle path) {
    nb::object base = call.global("API_URL");
    nb::object parts = call.global("urlsplit")(base);
    nb::object connection_error = call.global("requests_exceptions").attr("ConnectionError");
    if (!is_true(parts.attr("netloc"))) raise(connection_error.ptr(), NO_HOST);
    nb::object host = base.attr("removeprefix")(nb::str("https://"));
    if (is_true(parts.attr("path"))) raise(connection_error.ptr(), format(NOT_A_HOST, host));
    for (nb::handle character : without_zone_delimiter(host))
        if (!is_host_character(character)) raise(connection_error.ptr(), format(NOT_A_HOST_CHARACTER, host, character));
    return call.global("urljoin")(base, path);
}

nb::object host_to_look_up(nb::handle host) {
    if (!nb::isinstance<nb::str>(host) || !contains(host, nb::str(":"))) return nb::borrow(host);
    return host.attr("replace")("%25", "%", 1);
}

}  // namespace tulvan::data_core
