// The body of every answer, read whole by a requests hook: within the read
// limit (the answer socket's deadline, see answer_deadline.cpp), held once as
// it grows, and with the transport's errors as requests' own.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tulvan::data_core {

namespace {

// Each read asks for this much and returns whatever has arrived, so a large
// size costs nothing against a server that trickles.
constexpr int BODY_CHUNK = 1 << 16;

// The body is read beneath requests' own body reader, so the transport's errors
// become requests' errors as that reader turns them, except that running out
// of time is requests' ReadTimeout, as it is before the body.
constexpr std::pair<const char *, const char *> BODY_ERRORS[] = {
    {"ReadTimeoutError", "ReadTimeout"},
    {"ProtocolError", "ChunkedEncodingError"},
    {"DecodeError", "ContentDecodingError"},
    {"SSLError", "SSLError"},
};

[[noreturn]] void raise_as_client_error(const Call &call, nb::handle response, nb::python_error &error) {
    nb::object transport = call.global("urllib3_exceptions");
    for (auto [transport_name, client_name] : BODY_ERRORS)
        if (error.matches(transport.attr(transport_name)))
            raise_requests_error(call, client_name, error, response.attr("request"));
    throw;
}

// A body as it is read: the first chunk as it came (most answers are one), then
// one bytes object of its own, grown in place. Growing a large block moves its
// pages rather than copying them, so the body is held once, where chunks joined
// at the end held it twice.
class GrowingBody {
public:
    void append(nb::bytes chunk) {
        const Py_ssize_t length = nb::len(chunk);
        if (!body_.is_valid()) {
            body_ = std::move(chunk);
            size_ = capacity_ = length;
            return;
        }
        if (size_ + length > capacity_) grow(std::max(size_ + length, 2 * capacity_));
        std::memcpy(PyBytes_AS_STRING(body_.ptr()) + size_, chunk.c_str(), length);
        size_ += length;
    }

    nb::bytes take() && {
        if (!body_.is_valid()) return nb::bytes("", 0);
        if (owned_ && size_ != capacity_) resize_owned(size_);
        return nb::steal<nb::bytes>(body_.release());
    }

private:
    void grow(Py_ssize_t capacity) {
        if (owned_) return resize_owned(capacity);
        nb::object own = nb::steal(PyBytes_FromStringAndSize(nullptr, capacity));
        if (!own.is_valid()) throw nb::python_error();
        std::memcpy(PyBytes_AS_STRING(own.ptr()), PyBytes_AS_STRING(body_.ptr()), size_);
        body_ = std::move(own);
        capacity_ = capacity;
        owned_ = true;
    }

    // The host's own resizing of a bytes object that no one else holds yet.
    void resize_owned(Py_ssize_t capacity) {
        PyObject *bytes = body_.release().ptr();
        if (_PyBytes_Resize(&bytes, capacity) < 0) throw nb::python_error();
        body_ = nb::steal(bytes);
        capacity_ = capacity;
    }

    nb::object body_;
    bool owned_ = false;
    Py_ssize_t size_ = 0;
    Py_ssize_t capacity_ = 0;
};

// The whole body, decoded, read in chunks. Once the last bytes have arrived the
// reader decodes on without reading the socket, so it checks the deadline itself:
// a small body that decodes to a great deal ends in time as well.
nb::bytes read_body(const Call &call, nb::handle response) {
    nb::object raw = response.attr("raw");
    GrowingBody body;
    for (;;) {
        nb::object chunk;
        try {
            chunk = raw.attr("read1")(BODY_CHUNK, nb::arg("decode_content") = true);
        } catch (nb::python_error &error) {
            raise_as_client_error(call, response, error);
        }
        if (chunk.is_none() || nb::len(chunk) == 0) break;
        body.append(nb::borrow<nb::bytes>(chunk));
        if (answer_past_deadline(call)) {
            // the words of urllib3's own read timeout
            nb::object timed_out =
                call.global("requests_exceptions")
                    .attr("ReadTimeout")("Read timed out.", nb::arg("request") = response.attr("request"));
            raise_instance(timed_out);
        }
    }
    return std::move(body).take();
}

// requests calls this hook with every answer once its headers are in, before
// anything else reads the body (requests reads a redirect's body itself, even
// when it follows none). It reads the whole body and leaves it where requests
// keeps a body it has read: response.content, one contiguous bytes object.
nb::object read_answer(Call &call) {
    auto [response, timeout, stream, verify, cert, proxies] = call.args<6>();
    nb::object body;
    try {
        body = read_body(call, response);
    } catch (...) {
        response.attr("close")();
        throw;
    }
    keep_read_body(response, body);
    return nb::borrow(response);
}

}  // namespace

// Called by requests with the keywords of its send; none is read.
const Spec read_answer_spec{
    .name = "_read_answer",
    .params =
        {
            {"response"},
            {"timeout", nullptr, Type::Any, none_default},
            {"stream", nullptr, Type::Any, none_default},
            {"verify", nullptr, Type::Any, none_default},
            {"cert", nullptr, Type::Any, none_default},
            {"proxies", nullptr, Type::Any, none_default},
        },
    .body = read_answer,
};

}  // namespace tulvan::data_core
