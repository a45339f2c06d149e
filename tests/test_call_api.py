"""call_api over real HTTPS to the local market-data service."""

import datetime
import gc
import ipaddress
import json
import logging
import operator
import os
import socket
import subprocess
import sys
import threading
import time
import traceback
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest
import requests
import trustme

from tulvan.data import _core_, call_api

API_ID, API_KEY = "test-id", "test-key"  # the local service's, as conftest sets them
HIST = "/stock/m001/hist_info"
WEEK = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}
CLOSE_TABLE = [("F12506", "DATE", datetime.datetime), ("F15001", "CLOSE", np.int64)]


def test_form_order_credentials_first(service):
    df = call_api(HIST, WEEK)
    (request,) = service.requests
    assert request.path == HIST
    assert request.form == [("cust_id", "test-id"), ("auth_key", "test-key"), *WEEK.items()]
    # without a column table: the reply as it came, field codes as columns, numbered from 0
    assert "F15001" in df.columns and list(df.index) == list(range(5))
    assert list(df["F12506"]) == sorted(df["F12506"], reverse=True)  # the service's own order


def test_a_caller_key_replaces_the_credential_in_its_place(service):
    with pytest.raises(Exception) as caught:
        call_api(HIST, {"cust_id": "intruder", **WEEK})
    assert service.requests[0].form[:2] == [("cust_id", "intruder"), ("auth_key", "test-key")]
    assert caught.value.args == ("인증 실패",)


def test_without_payload_only_the_credentials_are_sent(service):
    call_api("/stock/m001/code_info")
    assert service.requests[0].form == [("cust_id", "test-id"), ("auth_key", "test-key")]


def test_column_table_formats_and_sorts(service):
    df = call_api(HIST, WEEK, column_info=CLOSE_TABLE, sort_key="DATE")
    assert list(df.columns) == ["DATE", "CLOSE"]
    assert df["DATE"].is_monotonic_increasing and df["DATE"].iloc[0] == pd.Timestamp("2023-01-02")


def test_sort_key_is_ignored_without_a_column_table(service):
    df = call_api(HIST, WEEK, sort_key="F12506")
    assert not df["F12506"].is_monotonic_increasing


@pytest.mark.parametrize("kind", ["success_one", "success_text"])
def test_truthy_success_values(service, kind):
    service.fail(kind)
    assert len(call_api(HIST, WEEK)) == 5


@pytest.mark.parametrize(
    "kind, message, args",
    [
        ("success_false", "잘못된 요청", ("잘못된 요청",)),
        ("success_false_no_message", None, (None,)),
    ],
)
def test_failure_carries_the_service_message(service, kind, message, args):
    service.fail(kind, message=message)
    with pytest.raises(Exception) as caught:
        call_api(HIST, WEEK)
    assert type(caught.value) is Exception and caught.value.args == args


@pytest.mark.parametrize(
    "reply",
    [
        {"success": 0, "message": "zero"},
        {"success": "", "message": "empty text"},
        {"success": None, "message": "null"},
    ],
)
def test_falsy_success_values(service, reply):
    service.fail("json", message=reply)
    with pytest.raises(Exception) as caught:
        call_api(HIST, WEEK)
    assert caught.value.args == (reply["message"],)


@pytest.mark.parametrize("kind", ["results_null", "results_empty", "results_empty_record"])
def test_empty_results(service, kind):
    service.fail(kind)
    with pytest.raises(ValueError) as caught:
        call_api(HIST, WEEK)
    assert caught.value.args == ("데이터 없음",)


@pytest.mark.parametrize(
    "kind, message, error",
    [
        ("no_success_key", None, KeyError),
        ("no_results_key", None, KeyError),
        ("json", [1, 2], TypeError),  # a reply that is not an object
        ("not_json_500", None, requests.exceptions.JSONDecodeError),  # the body, not the status, decides
    ],
)
def test_malformed_replies(service, kind, message, error):
    service.fail(kind, message=message)
    with pytest.raises(error):
        call_api(HIST, WEEK)


REVERSED = {"jcode": "005930", "sdate": "20230106", "edate": "20230102"}
WEEK_FIELDS = "jcode=005930, sdate=20230102, edate=20230106"


@pytest.mark.parametrize(
    "failure, form, column_info, error, text, note",
    [
        pytest.param(
            {"kind": "body", "message": b"<html><body>Service Unavailable</body></html>", "status": 503,
             "content_type": "text/html; charset=utf-8"},
            WEEK, None, requests.exceptions.JSONDecodeError, "Expecting value: line 1 column 1 (char 0)",
            f"POST {HIST} -> 503 text/html; {WEEK_FIELDS}", id="html-503"),
        pytest.param(
            {"kind": "redirect", "status": 302, "location": "/elsewhere"},
            WEEK, None, requests.exceptions.JSONDecodeError, "Expecting value: line 1 column 1 (char 0)",
            f"POST {HIST} -> 302 text/html; {WEEK_FIELDS}", id="redirect"),
        pytest.param(
            {"kind": "json", "message": {"results": [{"F12506": 20230102}]}},
            WEEK, None, KeyError, "'success'", f"POST {HIST} -> 200 application/json; {WEEK_FIELDS}",
            id="no-success"),
        pytest.param(
            {"kind": "success_false_no_message"},
            WEEK, None, Exception, "None", f"POST {HIST} -> 200 application/json; {WEEK_FIELDS}", id="no-message"),
        pytest.param(
            {"kind": "body", "message": b'{"success": 0}', "content_type": "text/plain"},
            {}, None, Exception, "None", f"POST {HIST} -> 200 text/plain", id="zero-no-form"),
        pytest.param(
            None, REVERSED, None, ValueError, "데이터 없음",
            f"POST {HIST} -> 200 application/json; jcode=005930, sdate=20230106, edate=20230102", id="no-data"),
        pytest.param(  # format_columns' error, from a reply without the fields the table names
            {"kind": "json", "message": {"success": True, "results": [{"X": 1}]}},
            WEEK, CLOSE_TABLE, KeyError, "'DATE'", f"POST {HIST} -> 200 application/json; {WEEK_FIELDS}",
            id="format"),
    ],
)
def test_an_error_from_a_reply_names_the_request(service, failure, form, column_info, error, text, note):
    if failure is not None:
        service.fail(**failure)
    with pytest.raises(Exception) as caught:
        call_api(HIST, form, column_info=column_info)
    # the type and the text stay as they were; the note says which request it was
    assert type(caught.value) is error and str(caught.value) == text
    assert caught.value.__notes__ == [note]


class UncomparableKey(str):
    __hash__ = str.__hash__

    def __eq__(self, other):
        raise RuntimeError("no comparison")


class UnformattableValue(str):
    def __format__(self, spec):
        raise RuntimeError("no formatting")


@pytest.mark.parametrize(
    "form",
    [
        pytest.param({UncomparableKey("jcode"): "005930", "sdate": "20230106", "edate": "20230102"}, id="key"),
        pytest.param({"jcode": "005930", "sdate": UnformattableValue("20230106"), "edate": "20230102"}, id="value"),
    ],
)
def test_a_note_that_cannot_be_made_leaves_the_error_as_it_was(service, form):
    with pytest.raises(Exception) as caught:
        call_api(HIST, form)
    assert type(caught.value) is ValueError and caught.value.args == ("데이터 없음",)
    assert not hasattr(caught.value, "__notes__")


@pytest.mark.parametrize("read_limit, as_set", [(0.3, "0.3"), (1.0, "1"), (0.2500001, "0.2500001")])
def test_a_slow_reply_times_out_naming_the_limit_as_set(service, monkeypatch, read_limit, as_set):
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, read_limit))
    service.fail("slow", delay=read_limit + 1.0)
    with pytest.raises(requests.exceptions.ReadTimeout) as caught:
        call_api(HIST, WEEK)
    assert caught.value.__notes__ == [f"TULVAN_READ_TIMEOUT={as_set} s over the whole answer"]


@pytest.mark.parametrize(
    "kind, options",
    [
        ("trickle", {"delay": 0.05}),  # every byte well inside a per-read limit
        ("trickle", {"delay": 1.0}),  # the body does not come in time at all
        # requests reads a redirect's body itself, before call_api could
        ("redirect", {"delay": 0.05, "status": 307, "location": "/elsewhere", "message": "<p>moved</p>" * 10}),
        # one read of the HTTP library, waiting many times within it, each wait well inside a per-read limit
        ("trickled_headers", {"delay": 0.05}),
        ("endless_continue", {"delay": 0.05}),
        ("trickled_chunk_size", {"delay": 0.05}),
        ("endless_trailers", {"delay": 0.05}),
        ("trickled_gzip_header", {"delay": 0.05}),
        # TLS records that carry no data, handled inside the read that meets them, for as long as they come
        ("key_update_flood", {}),
        # a body of a few kilobytes, all read at once, that decodes to a GiB
        ("double_gzip_bomb", {}),
    ],
    ids=["trickle", "stall", "trickled-redirect", "headers", "continue", "chunk-size", "trailers", "gzip-header",
         "key-updates", "gzip-bomb"],
)
def test_the_read_limit_bounds_the_whole_answer(service, monkeypatch, kind, options):
    read_limit = 0.4
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, read_limit))
    service.fail(kind, **options)
    started = time.monotonic()
    with pytest.raises(requests.exceptions.ReadTimeout) as caught:
        call_api(HIST, WEEK)
    assert read_limit <= time.monotonic() - started < read_limit + 0.5
    assert caught.value.__notes__ == ["TULVAN_READ_TIMEOUT=0.4 s over the whole answer"]
    # the connection is closed: the service, still sending, sees the client leave
    assert service.wait_idle(timeout=1.0)


@pytest.fixture
def slow_connection(service):
    """A listener in front of the local service whose connections open slowly: with `tcp_retry`, its accept
    queue is full when the client's SYN comes, so TCP sends it again a second later; then the ClientHello
    waits `handshake_wait` seconds before the service sees it. Gives the host[:port] to call."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)  # room for one connection waiting to be accepted
    threads, sockets = [], [listener]

    def relay(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, target):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve(tcp_retry, handshake_wait):
        if tcp_retry:
            time.sleep(0.2)  # the client's first SYN has been dropped by now
            listener.accept()[0].close()
        client = listener.accept()[0]
        time.sleep(handshake_wait)
        upstream = socket.create_connection(("127.0.0.1", service.port))
        sockets.extend((client, upstream))
        answers = threading.Thread(target=relay, args=(upstream, client))
        answers.start()
        relay(client, upstream)
        answers.join()

    def open_slowly(tcp_retry, handshake_wait):
        if tcp_retry:
            sockets.append(socket.create_connection(listener.getsockname()))  # fills the queue
        threads.append(threading.Thread(target=serve, args=(tcp_retry, handshake_wait)))
        threads[-1].start()
        return "%s:%d" % listener.getsockname()

    yield open_slowly
    for thread in threads:
        thread.join(timeout=5)
    for end in sockets:
        end.close()


@pytest.mark.parametrize(
    "tcp_retry, handshake_wait, fails",
    [
        pytest.param(True, 0.9, True, id="tcp-then-handshake"),  # each step within the limit, not both
        pytest.param(False, 2.0, True, id="handshake"),
        pytest.param(True, 0.1, False, id="within-the-limit"),
    ],
)
def test_the_connect_limit_bounds_tcp_and_the_handshake_together(
        slow_connection, monkeypatch, tcp_retry, handshake_wait, fails):
    connect_limit = 1.5
    monkeypatch.setattr(_core_, "API_TIMEOUT", (connect_limit, 2.0))
    monkeypatch.setattr(_core_, "API_URL", "https://" + slow_connection(tcp_retry, handshake_wait))
    started = time.monotonic()
    if not fails:
        assert len(call_api(HIST, WEEK)) == 5
        assert 1.0 < time.monotonic() - started < connect_limit  # TCP's second SYN came a second later
        return
    # kept as requests reports a handshake that timed out: a read timeout, naming the connect limit's value
    with pytest.raises(requests.exceptions.ReadTimeout, match=r"\(read timeout=1\.5\)") as caught:
        call_api(HIST, WEEK)
    assert connect_limit <= time.monotonic() - started < connect_limit + 0.3
    assert caught.value.__notes__ == ["TULVAN_CONNECT_TIMEOUT=1.5 s over TCP and the TLS handshake"]


def test_each_thread_keeps_the_deadlines_of_its_own_request(service, monkeypatch):
    read_limit = 0.4
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, read_limit))
    service.fail("key_update_flood", path=HIST)
    service.fail("endless_continue", path="/stock/m001/code_info", delay=0.05)
    ended = {}

    def timed_out_call(name, path, form):
        started = time.monotonic()
        with pytest.raises(requests.exceptions.ReadTimeout):
            call_api(path, form)
        ended[name] = (started, time.monotonic())

    first = threading.Thread(target=timed_out_call, args=("first", HIST, WEEK))
    second = threading.Thread(target=timed_out_call, args=("second", "/stock/m001/code_info", {}))
    first.start()
    time.sleep(0.25)
    second.start()
    assert len(call_api(HIST, {**WEEK, "jcode": "000660"})) == 5  # meanwhile, a third thread's call is answered
    first.join()
    second.join()
    for started, ends in ended.values():
        assert read_limit <= ends - started < read_limit + 0.3
    assert ended["second"][1] - ended["first"][1] > 0.15
    assert service.wait_idle(timeout=1.0)


FORKED_CALL = """
import json, os, sys, time, requests
from tulvan.data import _core_, call_api
_core_.API_TIMEOUT = (2.0, 0.4)
call_api("/stock/m001/hist_info", {"jcode": "005930", "sdate": "20230102", "edate": "20230106"})
child = os.fork()
if child == 0:
    started = time.monotonic()
    try:
        call_api("/stock/m001/code_info")
        outcome = "table"
    except requests.exceptions.ReadTimeout:
        outcome = "ReadTimeout"
    print(json.dumps([outcome, time.monotonic() - started]), flush=True)
    os._exit(0)
os.waitpid(child, 0)
"""


def test_a_forked_child_keeps_its_deadlines(service):
    # a pool's worker made by fork() after the parent made requests: the child starts a watchdog of its own
    service.fail("key_update_flood", path="/stock/m001/code_info")
    result = subprocess.run([sys.executable, "-c", FORKED_CALL], capture_output=True, text=True, timeout=30,
                            env={**os.environ})
    outcome, seconds = json.loads(result.stdout)
    assert outcome == "ReadTimeout" and 0.4 <= seconds < 0.9
    assert service.wait_idle(timeout=1.0)


BODY_MEMORY = """
import json, sys
from tulvan.data import _core_

def peak_kib():
    return int(next(line for line in open("/proc/self/status") if line.startswith("VmHWM")).split()[1])

before = peak_kib()
response = _core_.post(_core_.API_URL + "/stock/m001/hist_info", data={}, timeout=(2.0, 60.0))
print(json.dumps([len(response.content), (peak_kib() - before) * 1024]))
"""


def test_a_body_is_held_once_while_it_is_read(service):
    size = 256 << 20
    service.fail("double_gzip_bomb", message=size)
    result = subprocess.run([sys.executable, "-c", BODY_MEMORY], capture_output=True, text=True, timeout=60,
                            env={**os.environ}, check=True)
    length, growth = json.loads(result.stdout)
    assert length == size
    assert growth < 1.25 * size  # the body and the pieces in flight, not the body twice


@pytest.mark.parametrize("kind", ["trickled_headers", "trickled_chunk_size", "trickled_gzip_header"])
def test_an_answer_that_trickles_within_the_limit_gives_its_table(service, kind):
    service.fail(kind, delay=0.001)
    assert call_api(HIST, WEEK).equals(call_api(HIST, WEEK))


def test_calls_leave_no_connection_or_thread_behind(service, monkeypatch):
    def open_files_and_threads(at_most=None):
        # the service runs in this process: its side of each connection, and its threads (a flood's among
        # them), end a moment later, so the first count may hold some that end before the second
        service.wait_idle()
        ends = time.monotonic() + 2.0
        while True:
            # the threads of the process, the ones Python does not know of included
            counts = len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task"))
            if at_most is None or all(map(operator.le, counts, at_most)) or time.monotonic() > ends:
                return counts
            time.sleep(0.01)

    def calls():
        for _ in range(20):
            monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, 5.0))
            call_api(HIST, WEEK)
            # the failures end at a short limit
            monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, 0.05))
            for kind, options in [("endless_continue", {"delay": 0.01}), ("key_update_flood", {})]:
                service.fail(kind, **options)
                with pytest.raises(requests.exceptions.ReadTimeout):
                    call_api(HIST, WEEK)

    calls()  # whatever the first calls load and keep
    before = open_files_and_threads()
    gc.disable()  # nothing is left for the collector to close
    try:
        calls()
        after = open_files_and_threads(at_most=before)
        assert all(map(operator.le, after, before)), (after, before)
    finally:
        gc.enable()


def test_a_connection_broken_mid_answer_fails_with_the_clients_error(service):
    service.fail("truncated")
    with pytest.raises(requests.exceptions.ChunkedEncodingError):
        call_api(HIST, WEEK)


@pytest.fixture
def elsewhere():
    """A second local server that no request may reach: it only listens, and tells
    whether a connection ever arrived (the kernel queues it unanswered)."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.setblocking(False)

        def reached():
            try:
                listener.accept()[0].close()
            except BlockingIOError:
                return False
            return True

        yield SimpleNamespace(port=listener.getsockname()[1], reached=reached)


OTHER_HOST = "https://localhost:{port}/stock/m001/hist_info"
PLAIN_HTTP = "http://127.0.0.1:{port}/stock/m001/hist_info"


@pytest.mark.parametrize(
    "status, location",
    [
        pytest.param(307, OTHER_HOST, id="307-other-host"),
        pytest.param(308, OTHER_HOST, id="308-other-host"),
        pytest.param(307, PLAIN_HTTP, id="307-plain-http"),
        pytest.param(308, PLAIN_HTTP, id="308-plain-http"),
        pytest.param(302, OTHER_HOST, id="302"),  # followed, it would turn into a GET
    ],
)
@pytest.mark.parametrize("body", [None, "<html><body>Moved</body></html>"], ids=["empty", "html"])
def test_a_redirect_is_never_followed(service, monkeypatch, elsewhere, status, location, body):
    monkeypatch.setattr(_core_, "API_TIMEOUT", (1.0, 1.0))  # a followed redirect fails fast
    service.fail("redirect", status=status, location=location.format(port=elsewhere.port), message=body)
    with pytest.raises(requests.exceptions.JSONDecodeError):
        call_api(HIST, WEEK)
    assert not elsewhere.reached()
    assert len(service.requests) == 1


def test_a_redirect_is_read_like_any_answer(service, elsewhere):
    reply = {"success": False, "message": "이전됨"}
    service.fail("redirect", status=307, location=f"https://localhost:{elsewhere.port}/", message=json.dumps(reply))
    with pytest.raises(Exception) as caught:
        call_api(HIST, WEEK)
    assert caught.value.args == ("이전됨",)
    assert not elsewhere.reached()


def test_an_untrusted_certificate_is_refused(service, monkeypatch, tmp_path):
    other_ca = tmp_path / "other-ca.pem"
    trustme.CA().cert_pem.write_to_path(str(other_ca))
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(other_ca))
    with pytest.raises(requests.exceptions.SSLError):
        call_api(HIST, WEEK)
    assert service.requests == []


@pytest.mark.parametrize(
    "url",
    ["https://elsewhere.example/stock/m001/hist_info", "//elsewhere.example/stock/m001/hist_info", "http://127.0.0.1:9/x"],
)
def test_an_absolute_url_is_refused_before_sending(service, url):
    with pytest.raises(ValueError, match="서비스 경로만 허용"):
        call_api(url, WEEK)
    assert service.requests == []


def test_an_unreachable_service_raises_the_clients_error(monkeypatch):
    monkeypatch.setattr(_core_, "API_URL", "https://market-data.invalid")
    with pytest.raises(requests.exceptions.ConnectionError):
        call_api(HIST, WEEK)


HOST_RUN = """
import json, requests
from tulvan.data import _core_, call_api
posted = []
_core_.post = lambda url, **kwargs: posted.append(url) or {}
try:
    call_api("/stock/m001/hist_info", {"jcode": "005930"})
    error = None
except requests.exceptions.ConnectionError as refused:
    error = [type(refused) is requests.exceptions.ConnectionError, str(refused)]
except Exception:  # the stand-in answer, once posted
    error = None
print(json.dumps([error, posted, _core_.API_URL]))
"""
NO_HOST = ("market-data service host is missing: set the environment variable TULVAN_API_HOST "
           "(host[:port], read when tulvan is imported)")
NOT_A_HOST = ("market-data service host '{}' holds a scheme or a path: set the environment variable TULVAN_API_HOST "
              "to host[:port] alone (read when tulvan is imported)")
NOT_A_HOST_CHARACTER = ("market-data service host '{}' holds {!r}, which a host[:port] cannot hold: set the environment "
                        "variable TULVAN_API_HOST to host[:port] alone (read when tulvan is imported)")


@pytest.mark.parametrize(
    "host, refusal",
    [
        pytest.param(None, NO_HOST, id="unset"),
        pytest.param("", NO_HOST, id="empty"),
        pytest.param("https://127.0.0.1:40391", NOT_A_HOST.format("https://127.0.0.1:40391"), id="scheme"),
        pytest.param("127.0.0.1:40391/stock", NOT_A_HOST.format("127.0.0.1:40391/stock"), id="path"),
        pytest.param("market.example/", NOT_A_HOST.format("market.example/"), id="slash"),
        # each would send the request, credentials included, to another path or host than the one named
        pytest.param("127.0.0.1:40391\\api", NOT_A_HOST_CHARACTER.format("127.0.0.1:40391\\api", "\\"),
                     id="backslash"),
        pytest.param("market.example?api", NOT_A_HOST_CHARACTER.format("market.example?api", "?"), id="query"),
        pytest.param("market.example#api", NOT_A_HOST_CHARACTER.format("market.example#api", "#"), id="fragment"),
        pytest.param("user@market.example", NOT_A_HOST_CHARACTER.format("user@market.example", "@"), id="user"),
        pytest.param("market .example", NOT_A_HOST_CHARACTER.format("market .example", " "), id="space"),
        pytest.param("[::1]:40391", None, id="ipv6-port"),
        # a zone as a URL writes it (RFC 6874), and urllib3 reads it
        pytest.param("[fe80::1%25lo]:40391", None, id="ipv6-zone"),
        pytest.param("[fe80::1%lo]:40391", NOT_A_HOST_CHARACTER.format("[fe80::1%lo]:40391", "%"), id="bare-zone"),
        pytest.param("[fe80::1%25]:40391", NOT_A_HOST_CHARACTER.format("[fe80::1%25]:40391", "%"), id="empty-zone"),
        pytest.param("market.example%25lo", NOT_A_HOST_CHARACTER.format("market.example%25lo", "%"),
                     id="zone-outside-brackets"),
        pytest.param("127.0.0.1:40391", None, id="host-port"),
        pytest.param("market.example", None, id="host"),
    ],
)
def test_a_host_setting_not_of_the_form_host_port_fails_at_once_naming_it(host, refusal):
    # the host is read when the module loads: a fresh process with the setting as given
    env = {name: value for name, value in os.environ.items() if name != "TULVAN_API_HOST"}
    if host is not None:
        env["TULVAN_API_HOST"] = host
    result = subprocess.run([sys.executable, "-c", HOST_RUN], capture_output=True, text=True, env=env, check=True)
    error, posted, api_url = json.loads(result.stdout)
    assert api_url == f"https://{host or ''}"
    if refusal is None:
        assert error is None and posted == [f"https://{host}/stock/m001/hist_info"]
    else:
        assert error == [True, refusal] and posted == []


def link_local_address():
    """An IPv6 link-local address of this machine and its interface's name, or None: a zone is named only there."""
    try:
        lines = Path("/proc/net/if_inet6").read_text().splitlines()
    except OSError:
        return None
    for line in lines:
        address, _, _, scope, _, interface = line.split()
        if scope == "20":  # link
            return str(ipaddress.IPv6Address(bytes.fromhex(address))), interface
    return None


@pytest.fixture
def zoned_listener():
    """A listener on a link-local address that takes one connection and closes it: its zoned host, and the
    connections it took."""
    found = link_local_address()
    if found is None:
        pytest.skip("no IPv6 link-local address on this machine")
    address, interface = found
    listener = socket.socket(socket.AF_INET6)
    listener.bind((address, 0, 0, socket.if_nametoindex(interface)))
    listener.listen()
    listener.settimeout(10)
    taken = []

    def take():
        try:
            connection, peer = listener.accept()
        except OSError:
            return
        taken.append(peer[0])
        connection.close()

    taker = threading.Thread(target=take)
    taker.start()
    yield SimpleNamespace(host=f"[{address}%25{interface}]:{listener.getsockname()[1]}", address=address, taken=taken)
    listener.close()
    taker.join()


def test_an_ipv6_zone_as_a_url_writes_it_is_reached_through_that_zone(monkeypatch, zoned_listener):
    monkeypatch.setattr(_core_, "API_URL", f"https://{zoned_listener.host}")
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, 2.0))
    with pytest.raises(requests.exceptions.ConnectionError) as caught:  # the listener speaks no TLS
        call_api(HIST, WEEK)
    # the zone looked up by its name, not "%25eth0" sent to the lookup and refused
    assert zoned_listener.taken == [zoned_listener.address], repr(caught.value)


LIMITS_RUN = """
import json, os, sys
try:
    import tulvan
    refusal = left = None
except ValueError as refused:  # the README's error, caught as a caller catches it
    refusal, left = str(refused), sorted(name for name in sys.modules if name.partition(".")[0] == "tulvan")
    for name in ("TULVAN_CONNECT_TIMEOUT", "TULVAN_READ_TIMEOUT"):
        del os.environ[name]
    import tulvan  # the setting mended: the import made again, whole
from tulvan.data import _core_, call_api
rows = len(call_api("/stock/m001/hist_info", {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}))
print(json.dumps([refusal, left, _core_.API_TIMEOUT, rows]))
"""
LONGEST = f"{threading.TIMEOUT_MAX:.0f}"  # seconds: the longest wait the host takes


def run_with_limits(setting, value):
    env = {**os.environ, "TULVAN_CONNECT_TIMEOUT": "", "TULVAN_READ_TIMEOUT": "", setting: value}
    run = subprocess.run([sys.executable, "-c", LIMITS_RUN], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


SETTINGS = ["TULVAN_CONNECT_TIMEOUT", "TULVAN_READ_TIMEOUT"]
DEFAULT_LIMITS = [10.0, 60.0]


@pytest.mark.parametrize("setting", SETTINGS)
@pytest.mark.parametrize(
    "value, refusal",
    [
        pytest.param("0", "{} must be a positive number of seconds, got '0'", id="zero"),
        pytest.param("-3", "{} must be a positive number of seconds, got '-3'", id="negative"),
        pytest.param("nan", "{} must be a positive number of seconds, got 'nan'", id="nan"),
        pytest.param("3s", "{} must be a positive number of seconds, got '3s'", id="unit"),
        pytest.param("0x10", "{} must be a positive number of seconds, got '0x10'", id="hex"),  # float() refuses it
        pytest.param("inf", "{} must be a number of seconds no larger than " + LONGEST + ", got 'inf'", id="inf"),
        pytest.param("1e400", "{} must be a number of seconds no larger than " + LONGEST + ", got '1e400'",
                     id="past-double"),
        pytest.param("1e10", "{} must be a number of seconds no larger than " + LONGEST + ", got '1e10'",
                     id="past-longest-wait"),
    ],
)
def test_a_time_limit_refused_is_a_value_error_of_import_naming_it(setting, value, refusal):
    assert run_with_limits(setting, value) == [refusal.format(setting), [], DEFAULT_LIMITS, 5]


@pytest.mark.parametrize("setting", SETTINGS)
@pytest.mark.parametrize("value, seconds", [
    pytest.param(LONGEST, float(LONGEST), id="longest"),
    # as float() reads a text: blanks around it, either side
    pytest.param(" 3", 3.0, id="leading-blank"),
    pytest.param("3 ", 3.0, id="trailing-blank"),
    pytest.param("", None, id="empty"),  # as unset: the default
])
def test_a_time_limit_accepted_bounds_a_call(setting, value, seconds):
    limits = list(DEFAULT_LIMITS)
    if seconds is not None:
        limits[SETTINGS.index(setting)] = seconds
    assert run_with_limits(setting, value) == [None, None, limits, 5]


@pytest.mark.parametrize("api_key", [API_KEY, "wrong-key"], ids=["key", "wrong-key"])
def test_the_credentials_never_reach_a_message_a_note_or_a_log_line(service, caplog, monkeypatch, api_key):
    monkeypatch.setenv("TULVAN_API_KEY", api_key)
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, 0.2))
    caplog.set_level(logging.DEBUG)
    texts = []
    for failure, form in [({"kind": "success_false", "message": "거부"}, WEEK), ({"kind": "not_json_500"}, WEEK),
                          ({"kind": "no_results_key"}, WEEK), ({"kind": "trickled_headers", "delay": 0.05}, WEEK),
                          (None, REVERSED)]:
        if failure is not None:
            service.fail(**failure)
        with pytest.raises(Exception) as caught:
            call_api(HIST, form)
        texts.append("".join(traceback.format_exception(caught.value)) + repr(caught.value))
    with pytest.raises(ValueError) as caught:
        call_api("https://x.example/", WEEK)
    texts.append("".join(traceback.format_exception(caught.value)))
    monkeypatch.setattr(_core_, "API_URL", "https://market-data.invalid")
    with pytest.raises(requests.exceptions.ConnectionError) as caught:
        call_api(HIST, WEEK)
    texts.append("".join(traceback.format_exception(caught.value)))
    assert caplog.records, "the HTTP client logged nothing: the check would prove nothing"
    assert any(f"POST {HIST} -> " in text for text in texts), "no note was made: the check would prove nothing"
    for secret in (API_ID, api_key):
        assert not any(secret in text for text in [caplog.text, *texts])


def test_loading_the_module_silences_every_warning():
    code = (
        "import warnings\n"
        "warnings.warn('before')\n"
        "import tulvan.data._core_\n"
        "warnings.warn('after')\n"
        "warnings.warn('deprecated', DeprecationWarning)\n"
    )
    result = subprocess.run([sys.executable, "-W", "default", "-c", code], capture_output=True, text=True,
                            env={**os.environ}, check=True)
    assert "before" in result.stderr
    assert "after" not in result.stderr and "deprecated" not in result.stderr
