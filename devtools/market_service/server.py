"""HTTPS front of the local market-data service, with request log and failure injection."""

from __future__ import annotations

import functools
import gzip
import hashlib
import hmac
import http
import itertools
import json
import re
import select
import socket
import ssl
import tempfile
import threading
import time
import traceback
from collections import OrderedDict
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import NamedTuple
from urllib.parse import parse_qsl, urlsplit

import trustme
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

from .data import TICK_COUNT, MarketData
from .services import ServiceError, builder_for

FORM_TYPE = "application/x-www-form-urlencoded"
AUTH_FAILED = "인증 실패"
DEFAULT_FAILURE_MESSAGE = "서비스 오류 (주입된 실패)"

# Kinds of injected failure; see MarketService.fail.
FAILURE_KINDS = frozenset({
    "success_false", "success_false_no_message", "success_zero", "success_one",
    "success_text", "results_null", "results_empty", "results_empty_record",
    "no_success_key", "no_results_key", "not_json_500", "slow", "trickle", "truncated", "redirect", "json", "body",
    "trickled_headers", "endless_continue", "trickled_chunk_size", "endless_trailers", "trickled_gzip_header",
    "key_update_flood", "double_gzip_bomb",
})
# Kinds written on the wire byte for byte, each one read of an HTTP client that waits many times within it.
_WIRE_KINDS = ("trickled_headers", "endless_continue", "trickled_chunk_size", "endless_trailers",
               "trickled_gzip_header")
# How long an endless kind goes on when its client stays: the service stops by itself.
ENDLESS_SECONDS = 60.0
# The lengths of what the wire kinds trickle: a chunk extension, a gzip comment, the head of a gzip body.
_EXTENSION_BYTES = 120
_GZIP_COMMENT_BYTES = 120
_GZIP_TRICKLED_BYTES = 200
# What double_gzip_bomb decodes to: zeros, as gzip members of a MiB each, the whole gzip-encoded again.
BOMB_BYTES = 1 << 30
_BOMB_MEMBER_BYTES = 1 << 20
# key_update_flood: records go out in batches of this many. Each KeyUpdate asks the client for one of its own,
# so a client handles one (two new keys, a record sent) in about twice the time the service takes to make it
# (one new key, the client's answers dropped unread), and the records never stop coming.
_KEY_UPDATE_BATCH = 16
# The bytes of a ClientHello up to the end of its random (record header, handshake header, version, random).
_CLIENT_RANDOM = slice(11, 43)
# Code-list fetches: whether a query makes them depends on the client's per-process cache.
_CODE_LIST_SERVICE = "/code_info"

_PATH = re.compile(r"^/stock/(m00[1-4])/([A-Za-z_]+)$")
# Normal replies kept encoded, the least recently asked leaving first: the same
# query always gets the same answer (the data are drawn once, from fixed seeds),
# and encoding a large one costs the service more than sending it.
_KEPT_REPLIES = 16


@dataclass(frozen=True)
class RecordedRequest:
    path: str                       # as requested, query string included
    form: list[tuple[str, str]]     # body pairs in body order ([] if not form-encoded)
    content_type: str
    body: bytes


class Query(NamedTuple):
    path: str
    form: list[tuple[str, str]]     # the query's own keys, after the credential pair


@dataclass
class _Failure:
    kind: str
    path: str | None
    times: int
    message: object
    delay: float | None
    status: int
    location: str | None
    content_type: str


class _Piece(NamedTuple):
    """Bytes of an answer written as they are: at once, one byte every `interval` seconds, or, `endless`,
    the whole piece again every `interval` seconds until the client leaves (at most ENDLESS_SECONDS)."""
    data: bytes
    interval: float | None = None
    endless: bool = False


@dataclass
class _Reply:
    status: int
    body: bytes
    content_type: str = "application/json; charset=utf-8"
    delay: float = 0.0                      # before answering
    byte_interval: float | None = None      # set: the body goes out one byte at a time
    truncated: bool = False                 # half the body, then the connection closes
    headers: tuple[tuple[str, str], ...] = ()
    wire: tuple[_Piece, ...] = ()           # set: the whole answer, status line included, as these pieces
    key_updates: bool = False               # set: no answer, TLS 1.3 KeyUpdate records until the client leaves


def _json_reply(obj, status: int = 200) -> _Reply:
    return _Reply(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"))


class _Handler(BaseHTTPRequestHandler):
    server_version = "market-service/1"
    timeout = 30

    def log_message(self, format, *args):  # noqa: A002 - quiet: no per-request lines
        pass

    def _read_body(self) -> bytes:
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_POST(self):
        body = self._read_body()
        content_type = self.headers.get_content_type()
        reply = self.server.service._answer(self.path, content_type, body)
        if reply.delay:
            time.sleep(reply.delay)
        self._send(reply)

    def _trickle(self, body: bytes, interval: float) -> bool:
        """Sends one byte every `interval` seconds; False once the client has left."""
        for i in range(len(body)):
            if not self._wait(interval):
                return False
            self.wfile.write(body[i:i + 1])  # the writer is unbuffered: each byte leaves at once
        return True

    def _wait(self, seconds: float) -> bool:
        # waits, but stops once the client has closed (the socket turns readable)
        return not select.select([self.connection], [], [], seconds)[0]

    def _write_pieces(self, pieces: tuple[_Piece, ...]):
        for piece in pieces:
            if piece.endless:
                ends = time.monotonic() + ENDLESS_SECONDS
                while time.monotonic() < ends and self._wait(piece.interval):
                    self.wfile.write(piece.data)
                return
            if piece.interval is None:
                self.wfile.write(piece.data)
            elif not self._trickle(piece.data, piece.interval):
                return

    def _flood_key_updates(self):
        """Writes TLS 1.3 KeyUpdate records straight onto the connection, beside its TLS object, each under the
        key the one before installed, until the client leaves (at most ENDLESS_SECONDS). The client's TLS
        library handles them inside one read for as long as they keep coming."""
        tls = self.connection
        secret = self.server.service._server_traffic_secret(getattr(tls, "client_random", None))
        if secret is None or tls.version() != "TLSv1.3":
            raise RuntimeError("key_update_flood: this connection's TLS 1.3 traffic secret is not in the key log")
        # the session tickets went out under the first key before anything else
        records = _key_update_records(secret, tls.cipher()[0], first_sequence=tls.context.num_tickets)
        answers = threading.Thread(target=_drop_until_closed, args=(tls,), name="key-update-answers", daemon=True)
        answers.start()
        ends = time.monotonic() + ENDLESS_SECONDS
        try:
            while time.monotonic() < ends:
                socket.socket.sendall(tls, b"".join(itertools.islice(records, _KEY_UPDATE_BATCH)))
        finally:
            try:
                socket.socket.shutdown(tls, socket.SHUT_RDWR)
            except OSError:
                pass  # the client has gone already
            answers.join()

    def _refuse_method(self):
        self._read_body()  # unread bytes would turn the close into a reset
        self._send(_json_reply({"success": False, "message": "POST만 지원"}, 405))

    do_GET = do_PUT = do_DELETE = do_PATCH = _refuse_method

    def _send(self, reply: _Reply):
        try:
            if reply.wire or reply.key_updates:
                self.close_connection = True
                if reply.key_updates:
                    self._flood_key_updates()
                else:
                    self._write_pieces(reply.wire)
                return
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            for name, value in reply.headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            if reply.truncated:
                self.wfile.write(reply.body[:len(reply.body) // 2])  # HTTP/1.0: the connection closes next
            elif reply.byte_interval is None:
                self.wfile.write(reply.body)
            else:
                self._trickle(reply.body, reply.byte_interval)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            pass  # the client gave up (e.g. its timeout during a "slow" failure)


class _TLSServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, service: "MarketService", context: ssl.SSLContext):
        self.service = service
        self.ssl_context = context
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # Handshake in the worker thread, so a stuck client cannot block accept().
        request.settimeout(10)
        context, logged = self.service._connection_context()
        try:
            # a logged connection's secrets are found in the key log by the random of its ClientHello
            hello = request.recv(_CLIENT_RANDOM.stop, socket.MSG_PEEK) if logged else b""
            tls = context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        tls.client_random = hello[_CLIENT_RANDOM] if len(hello) == _CLIENT_RANDOM.stop else None
        try:
            super().finish_request(tls, client_address)
        finally:
            tls.close()

    def process_request_thread(self, request, client_address):
        self.service._serving(+1)
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.service._serving(-1)

    def handle_error(self, request, client_address):
        self.service._note_error(traceback.format_exc())


class MarketService:
    """Local HTTPS market-data service on 127.0.0.1 with a fresh test CA.

    ``requests``: recorded requests in arrival order; ``queries()``: the
    queries among them; ``errors``: exceptions raised while serving;
    ``fail()``: inject failures into the next replies; ``data``: the
    synthetic universe.
    """

    def __init__(self, api_id: str = "test-id", api_key: str = "test-key", *, port: int = 0,
                 tick_count: int = TICK_COUNT):
        self.api_id = api_id
        self.api_key = api_key
        self.data = MarketData(tick_count=tick_count)
        self._port = port
        self._lock = threading.Lock()
        self._requests: list[RecordedRequest] = []
        self._failures: list[_Failure] = []
        self._errors: list[str] = []
        self._in_flight = 0
        self._idle = threading.Condition(self._lock)
        self._replies: OrderedDict[tuple, _Reply] = OrderedDict()
        self._server: _TLSServer | None = None
        self._thread: threading.Thread | None = None

        ca = trustme.CA()
        cert = ca.issue_cert("127.0.0.1", "localhost")
        self._tmpdir = tempfile.TemporaryDirectory(prefix="market-service-")
        self.ca_file = str(Path(self._tmpdir.name) / "ca.pem")
        ca.cert_pem.write_to_path(self.ca_file)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cert.configure_cert(self._context)
        # the same, with each connection's secrets written to a key log: used while a key_update_flood is pending
        self._keys_file = Path(self._tmpdir.name) / "tls-keys.log"
        self._logged_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cert.configure_cert(self._logged_context)
        self._logged_context.keylog_filename = str(self._keys_file)

    # ------------------------------------------------------------ lifecycle

    def start(self) -> "MarketService":
        if self._server is not None:
            return self
        self._server = _TLSServer(("127.0.0.1", self._port), self, self._context)
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1},
                                        name="market-service", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        server, thread = self._server, self._thread
        self._server = self._thread = None
        if server is not None:
            server.shutdown()
            server.server_close()
        if thread is not None:
            thread.join(timeout=5)

    def __enter__(self) -> "MarketService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def port(self) -> int:
        if self._server is None:
            raise RuntimeError("market service not started")
        return self._server.server_address[1]

    @property
    def host(self) -> str:
        return f"127.0.0.1:{self.port}"

    # ------------------------------------------------------------ log and failures

    @property
    def requests(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._requests)

    def queries(self) -> list[Query]:
        """The queries asked since the last reset, in arrival order: each one's path and
        its own form keys, after the credential pair that every query must send first.
        Code-list fetches are left out: whether a query makes them depends on the client's
        per-process cache, not on the query."""
        queries = []
        for request in self.requests:
            if request.path.endswith(_CODE_LIST_SERVICE):
                continue
            keys = [key for key, _ in request.form[:2]]
            if keys != ["cust_id", "auth_key"]:
                raise AssertionError(f"{request.path}: the form does not start with the credentials: {keys}")
            queries.append(Query(request.path, request.form[2:]))
        return queries

    @property
    def errors(self) -> list[str]:
        """Tracebacks of exceptions raised while serving (builder bugs), normally empty."""
        with self._lock:
            return list(self._errors)

    def wait_idle(self, timeout: float = 10.0) -> bool:
        """Waits until no request is being served (a handler may still be writing or
        noting a fault after its client gave up); False if ``timeout`` passed first."""
        with self._idle:
            return self._idle.wait_for(lambda: self._in_flight == 0, timeout)

    def clear_requests(self) -> None:
        with self._lock:
            self._requests.clear()

    def reset(self) -> None:
        with self._lock:
            self._requests.clear()
            self._failures.clear()
            self._errors.clear()

    def fail(self, kind: str, path: str | None = None, times: int = 1,
             message: object = None, delay: float | None = None, *,
             status: int | None = None, location: str | None = None,
             content_type: str = "application/json; charset=utf-8") -> None:
        """Make the next ``times`` requests (to ``path``, or to any path) fail as ``kind``.

        Kinds: success_false, success_false_no_message, success_zero, success_one,
        success_text, results_null, results_empty, results_empty_record,
        no_success_key, no_results_key, not_json_500, slow (sleep ``delay``
        seconds, default 3, then answer normally), trickle (answer normally, but
        send each byte of the body ``delay`` seconds, default 3, after the one
        before), truncated (answer normally, but close the connection halfway
        through the body), redirect (answer ``status`` with a Location header
        ``location`` and the text ``message`` as an HTML body, empty when None;
        trickled when ``delay`` is given; ``status`` 302 by default), json (answer
        ``message`` as the whole JSON body) and body (answer the bytes ``message``
        as they are, under the Content-Type ``content_type``, with the status
        ``status``, 200 by default). Pending failures are used first come, first
        served.

        Five more answer the normal reply, each the way that makes one read of an HTTP client wait
        many times, one byte (or line) every ``delay`` seconds (default 3): trickled_headers (the
        status line and headers), endless_continue (interim "100 Continue" answers, never the
        answer itself), trickled_chunk_size (chunked, the first size line carrying a 120-byte chunk
        extension), endless_trailers (chunked, the body and the last chunk at once, then trailer
        lines "X-T: 1" and never the blank line that ends them) and trickled_gzip_header (gzip
        encoded with a 120-byte comment in its header, the first 200 bytes trickled). The endless
        ones stop when the client leaves, or after ENDLESS_SECONDS.

        Two more are what a client must bound beyond its reads: key_update_flood (no answer: TLS 1.3
        KeyUpdate records, written beside the connection's TLS object, for as long as the client stays or
        ENDLESS_SECONDS; the client's TLS library handles them inside one read) and double_gzip_bomb (the
        status and headers at once, with "Content-Encoding: gzip, gzip" and a body of under 3 KB that
        decodes to ``message`` zeros, a whole number of MiB, BOMB_BYTES (1 GiB) when None).
        """
        if kind not in FAILURE_KINDS:
            raise ValueError(f"unknown failure kind {kind!r}")
        if times < 1:
            raise ValueError("times must be at least 1")
        if status is None:
            status = 302 if kind == "redirect" else 200
        if kind == "redirect" and not (300 <= status < 400 and location):
            raise ValueError("a redirect needs a 3xx status and a location")
        if kind == "body" and not isinstance(message, bytes):
            raise ValueError("a body is bytes")
        if kind == "double_gzip_bomb" and message is not None and (
                not isinstance(message, int) or message <= 0 or message % _BOMB_MEMBER_BYTES):
            raise ValueError("a bomb's size is a positive number of MiB, in bytes")
        with self._lock:
            self._failures.append(_Failure(kind, path, times, message,
                                           None if delay is None else float(delay), status, location,
                                           content_type))

    def _note_error(self, text: str) -> None:
        with self._lock:
            self._errors.append(text)

    def _serving(self, change: int) -> None:
        with self._idle:
            self._in_flight += change
            if self._in_flight == 0:
                self._idle.notify_all()

    def _connection_context(self) -> tuple[ssl.SSLContext, bool]:
        """The TLS context of a new connection, and whether it logs the connection's secrets."""
        with self._lock:
            flood = any(failure.kind == "key_update_flood" for failure in self._failures)
        return (self._logged_context, True) if flood else (self._context, False)

    def _server_traffic_secret(self, client_random: bytes | None) -> bytes | None:
        """The first secret of what the service sends on the connection whose ClientHello had this random."""
        if not client_random:
            return None
        wanted = f"SERVER_TRAFFIC_SECRET_0 {client_random.hex()} "
        with open(self._keys_file, encoding="ascii") as lines:
            for line in lines:
                if line.startswith(wanted):
                    return bytes.fromhex(line[len(wanted):])
        return None

    def _take_failure(self, path: str) -> _Failure | None:
        with self._lock:
            for failure in self._failures:
                if failure.path is None or failure.path == path:
                    failure.times -= 1
                    if failure.times == 0:
                        self._failures.remove(failure)
                    return failure
        return None

    # ------------------------------------------------------------ answering

    def _answer(self, raw_path: str, content_type: str, body: bytes) -> _Reply:
        # An empty body is an empty form whatever its declared type.
        is_form = content_type == FORM_TYPE or not body
        form = parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True) if is_form else []
        path = urlsplit(raw_path).path
        with self._lock:
            self._requests.append(RecordedRequest(raw_path, form, content_type, body))
        failure = self._take_failure(path)
        if failure is not None and failure.kind in ("not_json_500", "json", "body", "redirect"):
            return self._injected(failure, {}, 200)
        if failure is None:
            return self._kept_reply(path, None if is_form else content_type, form)
        reply_obj, status = self._normal(path, None if is_form else content_type, form)
        return self._injected(failure, reply_obj, status)

    def _kept_reply(self, path: str, bad_type: str | None, form) -> _Reply:
        key = (path, bad_type, tuple(form))
        with self._lock:
            if key in self._replies:
                self._replies.move_to_end(key)
                return self._replies[key]
        reply = _json_reply(*self._normal(path, bad_type, form))
        if reply.status == 200:
            with self._lock:
                self._replies[key] = reply
                if len(self._replies) > _KEPT_REPLIES:
                    self._replies.popitem(last=False)
        return reply

    def _normal(self, path: str, bad_type: str | None, form) -> tuple[dict, int]:
        match = _PATH.match(path)
        builder = match and builder_for(*match.groups())
        if not builder:
            return {"success": False, "message": f"알 수 없는 서비스: {path}"}, 404
        if bad_type is not None:
            return {"success": False, "message": f"폼 형식이 아님: {bad_type}"}, 200
        query = dict(form)
        if query.get("cust_id") != self.api_id or query.get("auth_key") != self.api_key:
            return {"success": False, "message": AUTH_FAILED}, 200
        try:
            results = builder(self.data, match.group(1), query)
        except ServiceError as exc:
            return {"success": False, "message": str(exc)}, 200
        except Exception:  # a bug here must reach the tests, not kill the thread quietly
            self._note_error(traceback.format_exc())
            return {"success": False, "message": "서버 내부 오류"}, 500
        return {"success": True, "message": "", "results": results}, 200

    @staticmethod
    def _injected(failure: _Failure, normal: dict, status: int) -> _Reply:
        kind = failure.kind
        if kind == "not_json_500":
            return _Reply(500, b"Internal Server Error", "text/plain; charset=utf-8")
        if kind == "json":
            return _json_reply(failure.message)
        if kind == "body":
            return _Reply(failure.status, failure.message, failure.content_type)
        if kind == "redirect":
            return _Reply(failure.status, (failure.message or "").encode("utf-8"), "text/html; charset=utf-8",
                          byte_interval=failure.delay, headers=(("Location", failure.location),))
        delay = 3.0 if failure.delay is None else failure.delay
        if kind == "key_update_flood":
            return _Reply(status, b"", key_updates=True)
        if kind == "double_gzip_bomb":
            size = BOMB_BYTES if failure.message is None else failure.message
            return _Reply(status, _double_gzip_bomb(size), headers=(("Content-Encoding", "gzip, gzip"),))
        if kind in _WIRE_KINDS:
            return _Reply(status, b"", wire=_wire(kind, json.dumps(normal, ensure_ascii=False).encode("utf-8"),
                                                 status, delay))
        if kind == "slow":
            reply = _json_reply(normal, status)
            reply.delay = delay
            return reply
        if kind == "trickle":
            reply = _json_reply(normal, status)
            reply.byte_interval = delay
            return reply
        if kind == "truncated":
            reply = _json_reply(normal, status)
            reply.truncated = True
            return reply
        results = normal.get("results") or []
        bodies = {
            "success_false": {"success": False,
                              "message": DEFAULT_FAILURE_MESSAGE if failure.message is None
                              else failure.message},
            "success_false_no_message": {"success": False},
            "success_zero": {"success": 0, "results": results},
            "success_one": {"success": 1, "message": "", "results": results},
            "success_text": {"success": "ok", "message": "", "results": results},
            "results_null": {"success": True, "message": "", "results": None},
            "results_empty": {"success": True, "message": "", "results": []},
            "results_empty_record": {"success": True, "message": "", "results": [{}]},
            "no_success_key": {"message": "", "results": results},
            "no_results_key": {"success": True, "message": ""},
        }
        return _json_reply(bodies[kind])


def _head(status: int, headers: list[tuple[str, str]]) -> bytes:
    lines = [f"HTTP/1.1 {status} {http.HTTPStatus(status).phrase}", *(f"{name}: {value}" for name, value in headers)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def _wire(kind: str, body: bytes, status: int, delay: float) -> tuple[_Piece, ...]:
    """The pieces of a wire kind's answer (see MarketService.fail)."""
    json_type = ("Content-Type", "application/json; charset=utf-8")
    chunked = [json_type, ("Transfer-Encoding", "chunked"), ("Connection", "close")]
    if kind == "trickled_headers":
        head = _head(status, [json_type, ("Content-Length", str(len(body))), ("Connection", "close")])
        return _Piece(head, delay), _Piece(body)
    if kind == "endless_continue":
        return (_Piece(_head(100, []), delay, endless=True),)
    if kind == "trickled_chunk_size":
        size_line = f"{len(body):x};{'e' * (_EXTENSION_BYTES - 1)}\r\n".encode("ascii")
        return _Piece(_head(status, chunked)), _Piece(size_line, delay), _Piece(body + b"\r\n0\r\n\r\n")
    if kind == "endless_trailers":
        chunk = f"{len(body):x}\r\n".encode("ascii") + body + b"\r\n0\r\n"
        return _Piece(_head(status, chunked) + chunk), _Piece(b"X-T: 1\r\n", delay, endless=True)
    # trickled_gzip_header
    encoded = _gzip_with_comment(body, b"c" * (_GZIP_COMMENT_BYTES - 1))
    head = _head(status, [json_type, ("Content-Encoding", "gzip"), ("Content-Length", str(len(encoded))),
                          ("Connection", "close")])
    return (_Piece(head), _Piece(encoded[:_GZIP_TRICKLED_BYTES], delay), _Piece(encoded[_GZIP_TRICKLED_BYTES:]))


def _gzip_with_comment(data: bytes, comment: bytes) -> bytes:
    """A gzip member whose header holds `comment` (FLG.FCOMMENT, zero-terminated), which a decoder reads
    through before it yields anything."""
    plain = gzip.compress(data, mtime=0)
    fcomment = 0x10
    header = plain[:3] + bytes([plain[3] | fcomment]) + plain[4:10]
    return header + comment + b"\0" + plain[10:]


# The AEAD and hash of each TLS 1.3 cipher suite: (hash name, key length, AEAD).
_TLS13_SUITES = {
    "TLS_AES_128_GCM_SHA256": ("sha256", 16, AESGCM),
    "TLS_AES_256_GCM_SHA384": ("sha384", 32, AESGCM),
    "TLS_CHACHA20_POLY1305_SHA256": ("sha256", 32, ChaCha20Poly1305),
}


def _expand_label(secret: bytes, label: bytes, length: int, hash_name: str) -> bytes:
    """TLS 1.3's HKDF-Expand-Label with an empty context, for outputs no longer than one hash."""
    full_label = b"tls13 " + label
    info = length.to_bytes(2, "big") + bytes([len(full_label)]) + full_label + b"\0"
    return hmac.digest(secret, info + b"\1", hash_name)[:length]


def _key_update_records(secret: bytes, suite: str, first_sequence: int):
    """Endless TLS 1.3 records, each one KeyUpdate that asks the peer to update its own key too, sealed under
    the key that the record before it installed."""
    hash_name, key_length, aead = _TLS13_SUITES[suite]
    inner = b"\x18\0\0\1\1" + b"\x16"  # KeyUpdate(update_requested), then its content type: handshake
    header = b"\x17\x03\x03" + (len(inner) + 16).to_bytes(2, "big")  # as application data, with a 16-byte tag
    sequence = first_sequence
    while True:
        key = _expand_label(secret, b"key", key_length, hash_name)
        iv = _expand_label(secret, b"iv", 12, hash_name)
        nonce = (int.from_bytes(iv, "big") ^ sequence).to_bytes(12, "big")
        yield header + aead(key).encrypt(nonce, inner, header)
        secret = _expand_label(secret, b"traffic upd", hashlib.new(hash_name).digest_size, hash_name)
        sequence = 0


def _drop_until_closed(connection: socket.socket) -> None:
    """Reads and drops what arrives on the raw connection until it closes."""
    try:
        while socket.socket.recv(connection, 1 << 16):
            pass
    except OSError:
        pass


@functools.cache
def _double_gzip_bomb(size: int) -> bytes:
    """`size` zeros as gzip members of _BOMB_MEMBER_BYTES each (a decoder reads on from one member to the
    next), gzip-encoded again: made in milliseconds, where one member of a GiB takes seconds."""
    member = gzip.compress(bytes(_BOMB_MEMBER_BYTES), 9, mtime=0)
    return gzip.compress(member * (size // _BOMB_MEMBER_BYTES), 9, mtime=0)
