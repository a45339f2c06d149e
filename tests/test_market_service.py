"""The local market-data service: protocol, failure injection and synthetic data.

Talks to the service over HTTPS only, like the package does; no tulvan module is used.
"""

import datetime as dt
import gzip
import os
import queue
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path

import pytest
import requests

from devtools.market_service import MarketData, MarketService
from devtools.market_service.data import tick_size
from devtools.market_service.server import BOMB_BYTES

API_ID, API_KEY = "svc-test-id", "svc-test-key"
CREDENTIALS = [("cust_id", API_ID), ("auth_key", API_KEY)]
REPO = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="module")
def running():
    with MarketService(api_id=API_ID, api_key=API_KEY) as svc:
        yield svc


@pytest.fixture
def svc(running):
    running.reset()
    yield running
    assert running.errors == [], "server-side fault:\n" + "\n".join(running.errors)


def post(svc, path, form=(), credentials=CREDENTIALS, **kwargs):
    kwargs.setdefault("timeout", 30)
    return requests.post(f"https://{svc.host}{path}", data=list(credentials) + list(form),
                         verify=svc.ca_file, **kwargs)


def results(svc, path, **form):
    reply = post(svc, path, form.items())
    assert reply.status_code == 200
    body = reply.json()
    assert body["success"] is True, body
    return body["results"]


def ymd(day):
    return day.strftime("%Y%m%d")


def fields(text):
    return text.split()


# Field codes of the client's column tables, per service.
STOCK_LIST = fields("F16012 F16013 F16002 F16004 F34501 F18070")
INDEX_LIST = fields("F16013 F16002 F16004")
PRICE = fields("F12506 F16013 F15009 F15010 F15011 F15001 F15015 F15023 F15472 F15004 F15006 "
               "F16073 F30704 F30705 F30706 F30700 F30701 F30702 F30703 F15028 F16143")
INDEX_PRICE = fields("F12506 F16013 F15009 F15010 F15011 F15001 F15015 F15023 F15472 F15004 "
                     "F15006 F15028 F16143 F06023 F30812 F18417 F33094 F33095")
BLOCK_VOLUMES = fields("F33371 F33372 F33373 F30600 F15292 F15041 F30718 F30601 F30696 F15085")
BLOCK = fields("F12506 F16013 F15001 F30712 F15015") + BLOCK_VOLUMES
SHORT = fields("F12506 F16013 F15015 F15023 F33094 F33095 F19296 F19297 F19298 F33291")
LEND = fields("F12506 F16013 F34929 F34930 F14214 F31813 F14212 F14216 F14213 F14215")
MARGIN = fields("F12506 F16013 F34529 F34530 F34531 F34532 F14218 F14219 F14090 F14076 F34533 "
                "F34534 F34523 F34524 F34525 F34526 F14221 F14222 F14081 F14077 F34527 F34528")
QUOTE = (fields("F16012 F16013") + [f"F{base + k}" for k in range(10)
                                    for base in (14501, 14531, 14511, 14541)]
         + fields("F14565 F14567 F14566 F14568"))
TICK = fields("F16013 F16604 F15312 F30612 F30613 F30615 F30616 F30614 F30618 F30617 F15023 "
              "F15022 F14501 F14531 F14511 F14541 F15028")


def bars(suffix):
    return ["F16013"] + [f"F{code}_{suffix}" for code in
                         "20004 20044 20005 20006 20007 20008 20010 20011 20012 20013 20019 "
                         "20041 20046".split()]


RANK = fields("F16013 F15009 F15010 F15011 F15001 F15015 F15023 F03003 F15006 F15028 F16002 F16004")
BROKER = fields("BRKCODE SDATE EDATE KORBRKNAME BRKNAMEE BRKBUYVOL BRKBUYAMT BRKSELLVOL BRKSELLAMT")
PERIOD = fields("F16013 SDATE EDATE")
INVESTOR_SUFFIXES = fields("12 08 10 11 09 01 02 03 04 05 06 13 07 14 15")
GRID = [f"{prefix}_{suffix}" for prefix in fields("F06507 F06505 F06508 F06510 F06509 F06511")
        for suffix in INVESTOR_SUFFIXES]


def year(d: MarketData):
    return {"sdate": ymd(d.latest_day - dt.timedelta(days=365)), "edate": ymd(d.latest_day)}


def stock_period(code):
    return lambda d: {"jcode": code, **year(d)}


# (path, form made from the universe, field codes every record must carry)
SERVICES = [
    ("/stock/m001/code_info", lambda d: {}, STOCK_LIST),
    ("/stock/m003/code_info", lambda d: {}, STOCK_LIST),
    ("/stock/m002/code_info", lambda d: {}, INDEX_LIST),
    ("/stock/m004/code_info", lambda d: {}, INDEX_LIST),
    ("/stock/m001/hist_info", stock_period("005930"), PRICE),
    ("/stock/m003/hist_info", stock_period("000250"), PRICE),
    ("/stock/m002/hist_info", stock_period("1"), INDEX_PRICE),
    ("/stock/m004/hist_info", stock_period("1"), INDEX_PRICE),
    ("/stock/m001/mass_hist_info", stock_period("005930"), BLOCK),
    ("/stock/m003/short_hist_info", stock_period("000250"), SHORT),
    ("/stock/m001/loan_hist_info", stock_period("005930"), LEND),
    ("/stock/m003/credit_hist_info", stock_period("000250"), MARGIN),
    ("/stock/m001/hoga_info", lambda d: {"jcode": "005930"}, QUOTE),
    ("/stock/m003/hoga_info", lambda d: {"jcode": d.MULTI_QUOTE_CODE}, QUOTE),
    ("/stock/m003/tick_info", lambda d: {"jcode": "000250", "dcnt": "50", "order": "DESC"}, TICK),
    ("/stock/m001/nalum_info", lambda d: {"jcode": "005930"}, bars("01")),
    ("/stock/m002/nalum_info", lambda d: {"jcode": "1"}, bars("01")),
    ("/stock/m004/nalum_info", lambda d: {"jcode": "1"}, bars("01")),
    ("/stock/m003/nalum_date", lambda d: {"jcode": "000250", "edate": ymd(d.latest_day)}, bars("02")),
    ("/stock/m001/rank", lambda d: {"up_code": "1", "criteria_code": "F15028"}, RANK),
    ("/stock/m003/rank", lambda d: {"up_code": "1", "criteria_code": "F15015"}, RANK),
    ("/stock/m001/member_date", lambda d: {"criteria_code": "BRKBUYVOL", **year(d)}, BROKER),
    ("/stock/m003/rank_mass_date", lambda d: {"criteria_code": "F33368", **year(d)},
     PERIOD + BLOCK_VOLUMES),
    ("/stock/m001/rank_short_date", lambda d: {"criteria_code": "F33094", **year(d)},
     PERIOD + fields("F15015 F15023 F33094 F33095")),
    ("/stock/m003/rank_invest_date",
     lambda d: {"criteria_code": "F06508_08", "sort_code": "0", **year(d)}, PERIOD + GRID),
    ("/stock/m001/rank_invest", lambda d: {"criteria_code": "F06508_08", "sort_code": "0"},
     ["F16013"] + GRID),
]


@pytest.mark.parametrize("path, make_form, codes", SERVICES, ids=[s[0] for s in SERVICES])
def test_every_service_answers_records_in_its_field_codes(svc, path, make_form, codes):
    records = results(svc, path, **make_form(svc.data))
    assert records
    for record in records:
        missing = [code for code in codes if code not in record]
        assert not missing, f"{path} lacks {missing}"
        assert all(isinstance(v, (int, float, str)) and not isinstance(v, bool)
                   for v in record.values()), record


def test_some_services_send_fields_no_column_table_names(svc):
    d = svc.data
    hist = results(svc, "/stock/m001/hist_info", jcode="005930", **year(d))
    ranked = results(svc, "/stock/m001/rank", up_code="1", criteria_code="F15001")
    assert set(hist[0]) - set(PRICE)
    assert set(ranked[0]) - set(RANK)


@pytest.mark.parametrize("method, path", [
    ("POST", "/stock/m002/tick_info"),      # a stock service on an index market
    ("POST", "/stock/m004/rank"),
    ("POST", "/stock/m005/code_info"),
    ("POST", "/stock/m001/no_such_service"),
    ("POST", "/stock/m001/"),
    ("POST", "/index.html"),
    ("GET", "/stock/m001/code_info"),
])
def test_anything_but_a_known_service_answers_a_json_failure(svc, method, path):
    reply = requests.request(method, f"https://{svc.host}{path}", data=CREDENTIALS,
                             verify=svc.ca_file, timeout=30)
    assert reply.status_code in (404, 405)
    body = reply.json()
    assert body["success"] is False and body["message"]


@pytest.mark.parametrize("credentials", [
    [("cust_id", API_ID), ("auth_key", "wrong")],
    [("cust_id", "wrong"), ("auth_key", API_KEY)],
    [("cust_id", API_KEY), ("auth_key", API_ID)],
    [("auth_key", API_KEY)],
    [],
], ids=["bad-key", "bad-id", "swapped", "no-id", "none"])
def test_wrong_or_missing_credentials_are_refused(svc, credentials):
    body = post(svc, "/stock/m001/code_info", credentials=credentials).json()
    assert body == {"success": False, "message": "인증 실패"}


def test_credentials_are_the_ones_the_service_was_started_with(svc):
    with MarketService() as default:
        ok = requests.post(f"https://{default.host}/stock/m002/code_info",
                           data={"cust_id": "test-id", "auth_key": "test-key"},
                           verify=default.ca_file, timeout=30).json()
        foreign = requests.post(f"https://{default.host}/stock/m002/code_info", data=CREDENTIALS,
                                verify=default.ca_file, timeout=30).json()
    assert ok["success"] is True and ok["results"]
    assert foreign["success"] is False
    # A certificate of one instance is not trusted by another instance's CA.
    with pytest.raises(requests.exceptions.SSLError):
        requests.post(f"https://{svc.host}/stock/m002/code_info", data=CREDENTIALS,
                      verify=default.ca_file, timeout=30)


def test_a_body_that_is_not_form_encoded_is_refused_and_still_recorded(svc):
    reply = requests.post(f"https://{svc.host}/stock/m001/code_info", json=dict(CREDENTIALS),
                          verify=svc.ca_file, timeout=30)
    assert reply.json()["success"] is False
    (recorded,) = svc.requests
    assert recorded.form == [] and recorded.content_type == "application/json"


CODE_INFO = "/stock/m002/code_info"


@pytest.mark.parametrize("kind, message, check", [
    ("success_false", "점검 중", lambda b, normal: b == {"success": False, "message": "점검 중"}),
    ("success_false", None, lambda b, normal: b["success"] is False and b["message"]),
    ("success_false_no_message", None, lambda b, normal: b == {"success": False}),
    ("success_zero", None, lambda b, normal: type(b["success"]) is int and b["success"] == 0
     and b["results"] == normal),
    ("success_one", None, lambda b, normal: type(b["success"]) is int and b["success"] == 1
     and b["results"] == normal),
    ("success_text", None, lambda b, normal: isinstance(b["success"], str) and b["success"]
     and b["results"] == normal),
    ("results_null", None, lambda b, normal: b["success"] is True and b["results"] is None),
    ("results_empty", None, lambda b, normal: b["success"] is True and b["results"] == []),
    ("results_empty_record", None, lambda b, normal: b["results"] == [{}]),
    ("no_success_key", None, lambda b, normal: "success" not in b and b["results"] == normal),
    ("no_results_key", None, lambda b, normal: b["success"] is True and "results" not in b),
    ("json", [1, "둘", None], lambda b, normal: b == [1, "둘", None]),
    ("json", {"success": True, "results": [{"X": 1}]},
     lambda b, normal: b == {"success": True, "results": [{"X": 1}]}),
    ("body", b'{"success": true, "results": [{"X": 1}, {"X": 2}]}',
     lambda b, normal: b == {"success": True, "results": [{"X": 1}, {"X": 2}]}),
])
def test_injected_failure_shapes_the_next_reply_only(svc, kind, message, check):
    normal = results(svc, CODE_INFO)
    svc.fail(kind, message=message)
    reply = post(svc, CODE_INFO)
    assert reply.status_code == 200
    assert check(reply.json(), normal)
    assert results(svc, CODE_INFO) == normal


def test_injected_500_is_plain_text(svc):
    svc.fail("not_json_500")
    reply = post(svc, CODE_INFO)
    assert reply.status_code == 500
    assert reply.headers["Content-Type"].startswith("text/plain")
    assert reply.text == "Internal Server Error"
    with pytest.raises(ValueError):
        reply.json()


def test_an_injected_body_is_answered_byte_for_byte(svc):
    svc.fail("body", message=b"\xef\xbb\xbf{\"X\": \"\xe9\"}", content_type="text/plain; charset=latin-1")
    reply = post(svc, CODE_INFO)
    assert reply.content == b"\xef\xbb\xbf{\"X\": \"\xe9\"}"
    assert reply.headers["Content-Type"] == "text/plain; charset=latin-1"
    with pytest.raises(ValueError):
        svc.fail("body", message="text, not bytes")


def test_injected_failure_targets_its_path_for_its_count(svc):
    other = "/stock/m004/code_info"
    svc.fail("success_false", path=CODE_INFO, times=2, message="x")
    assert post(svc, other).json()["success"] is True
    assert [post(svc, CODE_INFO).json()["success"] for _ in range(3)] == [False, False, True]
    svc.fail("results_empty", times=1)
    svc.reset()
    assert results(svc, CODE_INFO)


def test_unknown_failure_kind_is_rejected(svc):
    with pytest.raises(ValueError):
        svc.fail("sometimes")


def test_slow_failure_delays_a_normal_reply_without_blocking_others(svc):
    svc.fail("slow", path=CODE_INFO, delay=1.0)
    box = queue.Queue()
    started = time.monotonic()
    slow = threading.Thread(target=lambda: box.put(post(svc, CODE_INFO)))
    slow.start()
    time.sleep(0.1)
    assert results(svc, "/stock/m004/code_info")          # served while the slow one sleeps
    assert time.monotonic() - started < 1.0
    slow.join(timeout=30)
    reply = box.get_nowait()
    assert time.monotonic() - started >= 1.0
    assert reply.json()["results"] == svc.data.kospi_indices


def test_slow_failure_outlasting_the_client_timeout_leaves_the_service_usable(svc):
    svc.fail("slow", delay=1.0)
    with pytest.raises(requests.exceptions.Timeout):
        post(svc, CODE_INFO, timeout=0.3)
    assert results(svc, CODE_INFO)


def raw_answer(svc, path, seconds):
    """The bytes the service sends for one form-encoded POST within `seconds`, read straight off a TLS socket
    (no HTTP library between), and the socket closed then."""
    form = "&".join(f"{key}={value}" for key, value in CREDENTIALS).encode()
    request = (f"POST {path} HTTP/1.1\r\nHost: {svc.host}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               f"Content-Length: {len(form)}\r\n\r\n").encode() + form
    context = ssl.create_default_context(cafile=svc.ca_file)
    received = bytearray()
    with socket.create_connection(("127.0.0.1", svc.port)) as plain, \
            context.wrap_socket(plain, server_hostname="127.0.0.1") as tls:
        tls.sendall(request)
        ends = time.monotonic() + seconds
        while (left := ends - time.monotonic()) > 0:
            tls.settimeout(left)
            try:
                data = tls.recv(65536)
            except TimeoutError:
                break
            if not data:
                break
            received += data
    return bytes(received)


def split_answer(answer: bytes):
    head, _, rest = answer.partition(b"\r\n\r\n")
    status, *lines = head.decode("latin-1").split("\r\n")
    return status, dict(line.split(": ", 1) for line in lines), rest


@pytest.mark.parametrize("kind", ["trickled_headers", "trickled_chunk_size", "trickled_gzip_header"])
def test_a_trickled_wire_kind_sends_the_normal_reply_in_its_own_framing(svc, kind):
    normal = post(svc, CODE_INFO).content
    svc.fail(kind, delay=0.001)
    status, headers, body = split_answer(raw_answer(svc, CODE_INFO, 10.0))
    assert status == "HTTP/1.1 200 OK" and headers["Connection"] == "close"
    if kind == "trickled_headers":
        assert body == normal and headers["Content-Length"] == str(len(normal))
    elif kind == "trickled_chunk_size":
        assert headers["Transfer-Encoding"] == "chunked"
        assert body == f"{len(normal):x};{'e' * 119}\r\n".encode() + normal + b"\r\n0\r\n\r\n"
    else:
        assert headers["Content-Encoding"] == "gzip" and headers["Content-Length"] == str(len(body))
        assert body[3] & 0x10 and body[10:130] == b"c" * 119 + b"\0"  # FLG.FCOMMENT, the comment after the header
        assert gzip.decompress(body) == normal


@pytest.mark.parametrize("kind", ["endless_continue", "endless_trailers"])
def test_an_endless_wire_kind_goes_on_until_the_client_leaves(svc, kind):
    normal = post(svc, CODE_INFO).content
    svc.fail(kind, delay=0.02)
    answer = raw_answer(svc, CODE_INFO, 0.5)
    if kind == "endless_continue":
        interim = b"HTTP/1.1 100 Continue\r\n\r\n"
        assert answer == interim * (len(answer) // len(interim)) and len(answer) >= 5 * len(interim)
    else:
        status, headers, body = split_answer(answer)
        assert status == "HTTP/1.1 200 OK" and headers["Transfer-Encoding"] == "chunked"
        last_chunk = f"{len(normal):x}\r\n".encode() + normal + b"\r\n0\r\n"
        trailers = body.removeprefix(last_chunk)
        assert body.startswith(last_chunk) and trailers == b"X-T: 1\r\n" * (len(trailers) // 8) and len(trailers) >= 40
    assert svc.wait_idle(timeout=1.0)  # it stopped once the socket closed


def gunzipped_length(data: bytes) -> int:
    """The length of gzip members one after another, all zeros, decoded a MiB at a time."""
    length, decoder = 0, zlib.decompressobj(zlib.MAX_WBITS | 16)
    while data:
        chunk = decoder.decompress(data, 1 << 20)
        assert not chunk.strip(b"\0")
        length += len(chunk)
        data = decoder.unconsumed_tail
        if decoder.eof:
            data, decoder = decoder.unused_data, zlib.decompressobj(zlib.MAX_WBITS | 16)
    return length


@pytest.mark.parametrize("size", [None, 3 << 20], ids=["default", "three-mib"])
def test_a_double_gzip_bomb_is_a_few_kilobytes_that_decode_to_its_size_in_zeros(svc, size):
    svc.fail("double_gzip_bomb", message=size)
    status, headers, body = split_answer(raw_answer(svc, CODE_INFO, 10.0))
    assert status.endswith(" 200 OK") and headers["Content-Encoding"] == "gzip, gzip"
    assert int(headers["Content-Length"]) == len(body) < 3000
    assert gunzipped_length(gzip.decompress(body)) == (size or BOMB_BYTES)


@pytest.mark.parametrize("size", [0, 1000, "1"])
def test_a_bomb_size_is_a_whole_number_of_mib(svc, size):
    with pytest.raises(ValueError):
        svc.fail("double_gzip_bomb", message=size)


def test_a_key_update_flood_is_tls_records_without_data_for_as_long_as_the_client_stays(svc):
    svc.fail("key_update_flood")
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ssl.create_default_context(cafile=svc.ca_file).wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    form = "&".join(f"{key}={value}" for key, value in CREDENTIALS).encode()
    request = (f"POST {CODE_INFO} HTTP/1.1\r\nHost: {svc.host}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               f"Content-Length: {len(form)}\r\n\r\n").encode() + form
    received = answered = 0
    with socket.create_connection(("127.0.0.1", svc.port)) as plain:
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                plain.sendall(outgoing.read())
                incoming.write(plain.recv(65536))
        tls.write(request)
        plain.sendall(outgoing.read())
        records = 27  # a KeyUpdate sealed: five bytes of header, five of message, its content type, a 16-byte tag
        # a thousand records each way, however slowly the machine lets them come
        ends = time.monotonic() + 10.0
        while min(received, answered) <= 1000 * records and time.monotonic() < ends:
            data = plain.recv(65536)
            received += len(data)
            incoming.write(data)
            with pytest.raises(ssl.SSLWantReadError):  # no data and no error: records TLS handles by itself
                tls.read()
            answer = outgoing.read()  # the client's own key update, asked by each
            answered += len(answer)
            plain.sendall(answer)
    assert received > 1000 * records and answered > 1000 * records and answered % records == 0
    assert svc.wait_idle(timeout=1.0)  # it stopped once the client left


def test_requests_are_recorded_in_arrival_order_with_body_order(svc):
    forms = [
        [("jcode", "005930"), ("sdate", "20240102"), ("edate", "20240131")],
        [("edate", "20240131"), ("jcode", "005930"), ("sdate", "")],
        [("order", "DESC"), ("dcnt", "10"), ("jcode", "삼성 전자&=?")],
    ]
    paths = ["/stock/m001/hist_info", "/stock/m003/mass_hist_info", "/stock/m001/tick_info?x=1"]
    for path, form in zip(paths, forms):
        post(svc, path, form)
    recorded = svc.requests
    assert [r.path for r in recorded] == paths
    assert [r.form for r in recorded] == [CREDENTIALS + form for form in forms]
    svc.clear_requests()
    assert svc.requests == []


def test_concurrent_requests_are_all_recorded(svc):
    def worker(i):
        post(svc, "/stock/m002/code_info", [("n", str(i))])

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    assert sorted(int(r.form[-1][1]) for r in svc.requests) == list(range(16))


def tick_form(count, order, code="005930"):
    return {"jcode": code, "dcnt": str(count), "order": order}


def test_ticks_ascending_from_the_open_and_descending_from_the_latest(svc):
    everything = results(svc, "/stock/m001/tick_info", **tick_form(10**6, "ASC"))
    serials = [t["F16604"] for t in everything]
    assert serials == sorted(serials) and len(set(serials)) == len(serials)
    first = results(svc, "/stock/m001/tick_info", **tick_form(25, "ASC"))
    latest = results(svc, "/stock/m001/tick_info", **tick_form(25, "DESC"))
    assert first == everything[:25]
    assert latest == everything[::-1][:25]
    opening = everything[0]["F30612"]
    assert len(str(opening)) == 7 and str(opening).startswith("900")   # 09:00:00xx
    assert len(str(everything[-1]["F30612"])) == 8


def test_the_tick_day_has_as_many_ticks_as_asked():
    ticks = MarketData(tick_count=5000).ticks("005930")
    assert [tick["F16604"] for tick in ticks] == list(range(1, 5001))
    times = [tick["F30612"] // 100 for tick in ticks]
    assert times == sorted(times) and (times[0], times[-1]) == (90000, 153000)


@pytest.mark.parametrize("dcnt, order", [("0", "ASC"), ("-3", "DESC"), ("ten", "ASC"),
                                         ("", "DESC"), ("5", "asc"), ("5", "")])
def test_invalid_tick_requests_fail_with_a_message(svc, dcnt, order):
    body = post(svc, "/stock/m001/tick_info",
                {"jcode": "005930", "dcnt": dcnt, "order": order}.items()).json()
    assert body["success"] is False and body["message"]


PERIOD_SERVICES = [
    ("/stock/m001/hist_info", {"jcode": "005930"}),
    ("/stock/m002/hist_info", {"jcode": "1"}),
    ("/stock/m003/mass_hist_info", {"jcode": "000250"}),
    ("/stock/m001/short_hist_info", {"jcode": "005930"}),
    ("/stock/m003/loan_hist_info", {"jcode": "000250"}),
    ("/stock/m001/credit_hist_info", {"jcode": "005930"}),
    ("/stock/m001/member_date", {"criteria_code": "BRKBUYVOL"}),
    ("/stock/m003/rank_mass_date", {"criteria_code": "F33368"}),
    ("/stock/m001/rank_short_date", {"criteria_code": "F33094"}),
    ("/stock/m003/rank_invest_date", {"criteria_code": "F06508_08", "sort_code": "0"}),
]


@pytest.mark.parametrize("sdate, edate", [
    ("20210109", "20210110"),      # a weekend
    ("20230121", "20230124"),      # a weekend and two holidays
    ("20230131", "20230102"),      # start after end
    ("20201201", "20201231"),      # before the history
])
@pytest.mark.parametrize("path, form", PERIOD_SERVICES, ids=[p for p, _ in PERIOD_SERVICES])
def test_a_period_without_trading_days_has_no_records(svc, path, form, sdate, edate):
    assert results(svc, path, **form, sdate=sdate, edate=edate) == []
    assert results(svc, path, **form, sdate="20230102", edate="20230131")


@pytest.mark.parametrize("path, form", [
    ("/stock/m001/hist_info", {"jcode": "000250"}),          # a KOSDAQ stock on KOSPI
    ("/stock/m003/hist_info", {"jcode": "005930"}),
    ("/stock/m001/hist_info", {"jcode": "1"}),               # an index code on a stock path
    ("/stock/m004/hist_info", {"jcode": "005930"}),
    ("/stock/m001/hoga_info", {"jcode": "123456"}),
    ("/stock/m001/tick_info", {"jcode": "123456", "dcnt": "5", "order": "ASC"}),
    ("/stock/m002/nalum_info", {"jcode": "9999"}),
    ("/stock/m001/rank", {"up_code": "77", "criteria_code": "F15028"}),
])
def test_codes_the_market_does_not_know_have_no_records(svc, path, form):
    if "hist_info" in path:
        form = {**form, "sdate": "20230102", "edate": "20230131"}
    assert results(svc, path, **form) == []


@pytest.mark.parametrize("form", [
    {"jcode": "005930", "sdate": "2023-01-02", "edate": "20230131"},
    {"jcode": "005930", "sdate": "20230102"},
    {"jcode": "005930", "sdate": "20230230", "edate": "20230331"},
])
def test_malformed_dates_fail_with_a_message(svc, form):
    body = post(svc, "/stock/m001/hist_info", form.items()).json()
    assert body["success"] is False and body["message"]


def test_history_covers_exactly_the_trading_days_of_the_period_newest_first(svc):
    d = svc.data
    start, end = dt.date(2023, 1, 1), dt.date(2023, 3, 31)
    expected = [day for day in d.trading_days if start <= day <= end]
    hist = results(svc, "/stock/m001/hist_info", jcode="005930", sdate=ymd(start), edate=ymd(end))
    block = results(svc, "/stock/m001/mass_hist_info", jcode="005930", sdate=ymd(start),
                    edate=ymd(end))
    assert [r["F12506"] for r in hist] == [int(ymd(day)) for day in reversed(expected)]
    assert [r["F12506"] for r in block] == [ymd(day) for day in reversed(expected)]  # text here
    assert {type(r["F30703"]) for r in hist} == {str}
    assert {type(r["F15006"]) for r in hist} == {int}
    assert dt.date(2023, 1, 23) not in expected and dt.date(2023, 1, 20) in expected


def test_trading_days_run_from_2021_to_today_without_weekends_or_holidays():
    d = MarketData()
    assert d.trading_days[0] == dt.date(2021, 1, 4)
    assert d.today == dt.date.today() and d.trading_days[-1] <= d.today
    assert d.today - d.trading_days[-1] < dt.timedelta(days=7)
    assert all(day.weekday() < 5 and day not in d.HOLIDAYS for day in d.trading_days)


def test_code_lists_hold_the_cases_the_client_must_handle(svc):
    d = svc.data
    kospi = results(svc, "/stock/m001/code_info")
    kosdaq = results(svc, "/stock/m003/code_info")
    by_code = {r["F16013"]: r for r in kospi}
    assert by_code["005930"]["F16002"] == "삼성 전자" and by_code["005930"]["F34501"] == "ST"
    assert by_code["005930"]["F16012"] == "KR7005930003"
    both = {r["F16013"] for r in kospi} & {r["F16013"] for r in kosdaq}
    assert both == {d.BOTH_MARKETS_CODE}
    for listing in (kospi, kosdaq):
        isins = [r["F16012"] for r in listing]
        assert isins != sorted(isins) and len(set(isins)) == len(isins)
        assert all(len(r["F16013"]) == 6 for r in listing)
    everything = kospi + kosdaq
    names = [r["F16002"].replace(" ", "") for r in everything]
    assert any(" " in r["F16002"] for r in everything)
    assert any("한국" in n and "금융" in n for n in names)
    assert any("5" in n for n in names)
    assert {r["F34501"] for r in everything} >= {"ST", "EF", "EN", "FS", "DR", "RT", "IF", "MF",
                                                  "SC"}
    admin = [r["F18070"] for r in everything]
    assert admin.count(0) > len(admin) / 2 and len(set(admin)) > 5
    indices = results(svc, "/stock/m002/code_info")
    assert indices[0]["F16013"] == "1" and indices[0]["F16002"] == "코스피"
    assert any("동일가중" in r["F16002"] for r in indices)
    assert results(svc, "/stock/m004/code_info")[0]["F16002"] == "코스닥"


def all_stock_codes(d):
    return sorted({r["F16013"] for r in d.kospi_stocks + d.kosdaq_stocks})


def test_daily_prices_stay_on_the_tick_grid_and_within_the_daily_limit(svc):
    d = svc.data
    for code in all_stock_codes(d):
        days = d.daily(code)
        assert [r["F12506"] for r in days] == [int(ymd(day)) for day in d.trading_days]
        prev_close = None
        for r in days:
            o, h, l, c = (r[k] for k in ("F30704", "F30705", "F30706", "F30700"))
            assert all(p % tick_size(p) == 0 for p in (o, h, l, c)), (code, r)
            assert l <= min(o, c) and h >= max(o, c), (code, r)
            base = c - r["F30701"]
            assert abs(c - base) <= 0.3 * base, (code, r)
            if prev_close is not None and r["F16073"] == "00":
                assert base == prev_close, (code, r)
            assert r["F15028"] == c * r["F16143"]
            prev_close = c


@pytest.mark.parametrize("code_of, ups, downs", [
    (lambda d: "005930", 1, 1),
    (lambda d: d.LIMIT_CODE, 3, 3),
])
def test_limit_closes_are_flagged_and_at_the_thirty_percent_limit(svc, code_of, ups, downs):
    days = svc.data.daily(code_of(svc.data))
    up = [r for r in days if r["F15006"] == 1]
    down = [r for r in days if r["F15006"] == 4]
    assert len(up) >= ups and len(down) >= downs
    for r in up + down:
        base = r["F30700"] - r["F30701"]
        # The limit is 30 % of the base price, cut to the tick grid.
        assert 0.3 * base - tick_size(r["F30700"]) < abs(r["F30700"] - base) <= 0.3 * base
        assert r["F30703"] == str(r["F15006"])


def test_split_stock_has_adjusted_prices_before_the_split_and_shares_jump(svc):
    d = svc.data
    days = d.daily(d.SPLIT_CODE)
    split = next(i for i, r in enumerate(days) if r["F16143"] != days[0]["F16143"])
    assert d.trading_days[split] >= d.SPLIT_DATE
    assert days[split]["F16143"] == 5 * days[split - 1]["F16143"]
    assert days[split]["F16073"] != "00"
    assert {r["F16073"] for r in days[:split]} == {"00"}
    for r in days[:split]:
        assert r["F15001"] == round(r["F30700"] / 5) and r["F15009"] == round(r["F30704"] / 5)
    assert all(r["F15001"] == r["F30700"] for r in days[split:])
    # Adjusted change on the split day is against the adjusted previous close.
    assert days[split]["F15472"] == days[split]["F15001"] - days[split - 1]["F15001"]
    assert all(r["F15001"] == r["F30700"] for r in d.daily("005930"))


def test_order_book_levels_rise_on_the_ask_and_fall_on_the_bid(svc):
    d = svc.data
    for code in ("005930", d.MULTI_QUOTE_CODE):
        market = "/stock/m001" if code == "005930" else "/stock/m003"
        books = results(svc, f"{market}/hoga_info", jcode=code)
        assert len(books) == (2 if code == d.MULTI_QUOTE_CODE else 1)
        for book in books:
            asks = [book[f"F{14501 + k}"] for k in range(10)]
            bids = [book[f"F{14531 + k}"] for k in range(10)]
            assert asks == sorted(set(asks)) and bids == sorted(set(bids), reverse=True)
            assert bids[0] < asks[0]
            assert all(p % tick_size(p) == 0 for p in asks + bids)
            assert book["F14565"] == sum(book[f"F{14511 + k}"] for k in range(10))
            assert book["F14567"] == sum(book[f"F{14541 + k}"] for k in range(10))
    assert d.MULTI_QUOTE_CODE in {r["F16013"] for r in d.kosdaq_stocks}


def hhmmss_seconds(value):
    hhmmss = value // 100
    return hhmmss // 10000 * 3600 + hhmmss // 100 % 100 * 60 + hhmmss % 100


@pytest.mark.parametrize("path, code", [("/stock/m001/nalum_info", "005930"),
                                        ("/stock/m004/nalum_info", "1")])
def test_ten_second_bars_of_today_leave_a_minute_without_rows(svc, path, code):
    records = results(svc, path, jcode=code)
    assert {r["F20044_01"] for r in records} == {int(ymd(dt.date.today()))}
    seconds = sorted(hhmmss_seconds(r["F20004_01"]) for r in records)
    assert seconds[0] == 9 * 3600 and all(s % 10 == 0 for s in seconds)
    assert min(r["F20004_01"] for r in records) < 10_000_000          # seven digits before 10:00
    # 1-minute bins (m, m + 60] as a right-closed resample makes them.
    filled = {(s - 1) // 60 for s in seconds}
    assert set(range(min(filled), max(filled) + 1)) - filled
    price_type = float if path.startswith("/stock/m004") else int
    assert {type(r["F20008_01"]) for r in records} == {price_type}


def test_minute_bars_exist_for_trading_days_only(svc):
    d = svc.data
    day = d.trading_days[-3]
    bars_ = results(svc, "/stock/m001/nalum_date", jcode="005930", edate=ymd(day))
    daily = next(r for r in d.daily("005930") if r["F12506"] == int(ymd(day)))
    assert {r["F20044_02"] for r in bars_} == {int(ymd(day))}
    assert max(r["F20006_02"] for r in bars_) == daily["F30705"]
    assert min(r["F20007_02"] for r in bars_) == daily["F30706"]
    saturday = day + dt.timedelta(days=5 - day.weekday())
    for no_trading in (saturday, d.today + dt.timedelta(days=1), dt.date(2023, 1, 23)):
        assert results(svc, "/stock/m001/nalum_date", jcode="005930", edate=ymd(no_trading)) == []


@pytest.mark.parametrize("criterion", ["F15015", "F15023", "F15028", "F15004", "F15001"])
def test_rank_orders_by_the_criterion_and_keeps_the_odd_rows(svc, criterion):
    d = svc.data
    rows = results(svc, "/stock/m001/rank", up_code="1", criteria_code=criterion)
    values = [r[criterion] for r in rows]
    assert values == sorted(values, reverse=True)
    listed = {r["F16013"] for r in d.kospi_stocks + d.kosdaq_stocks}
    codes = [r["F16013"] for r in rows]
    assert d.RANK_UNLISTED_CODE in codes and d.RANK_UNLISTED_CODE not in listed
    assert set(codes) - {d.RANK_UNLISTED_CODE} == {r["F16013"] for r in d.kospi_stocks}
    assert [r["F03003"] for r in rows if r["F16013"] == d.RANK_ZERO_PREV_CODE] == [0]
    sector = results(svc, "/stock/m003/rank", up_code=d.RANK_SECTOR_CODE, criteria_code=criterion)
    assert 0 < len(sector) < len(d.kosdaq_stocks)


@pytest.mark.parametrize("criterion", ["F16013", "", "marketcap"])
def test_rank_refuses_an_unknown_criterion(svc, criterion):
    body = post(svc, "/stock/m001/rank", [("up_code", "1"), ("criteria_code", criterion)]).json()
    assert body["success"] is False and body["message"]


def period_form(start, end, criterion):
    return {"criteria_code": criterion, "sdate": ymd(start), "edate": ymd(end)}


def test_broker_totals_split_by_market_and_add_up_over_periods(svc):
    d = svc.data
    end = d.latest_day
    start, middle = end - dt.timedelta(days=365), end - dt.timedelta(days=100)
    whole = {m: results(svc, f"/stock/{m}/member_date", **period_form(start, end, "BRKBUYVOL"))
             for m in ("m001", "m003")}
    kospi, kosdaq = ({r["BRKCODE"] for r in whole[m]} for m in ("m001", "m003"))
    assert kospi - kosdaq and kosdaq - kospi and kospi & kosdaq
    codes = [r["BRKCODE"] for r in whole["m001"]]
    assert codes != sorted(codes)
    assert max(r["BRKBUYAMT"] for r in whole["m001"]) > 10**12
    head = results(svc, "/stock/m001/member_date", **period_form(start, middle, "BRKBUYVOL"))
    tail = results(svc, "/stock/m001/member_date",
                   **period_form(middle + dt.timedelta(days=1), end, "BRKBUYVOL"))
    head, tail = ({r["BRKCODE"]: r for r in part} for part in (head, tail))
    for r in whole["m001"]:
        for key in ("BRKBUYVOL", "BRKBUYAMT", "BRKSELLVOL", "BRKSELLAMT"):
            assert r[key] == head[r["BRKCODE"]][key] + tail[r["BRKCODE"]][key]
        assert r["SDATE"] == ymd(d.trading_days[d.period(start, end)[0]])
        assert r["EDATE"] == ymd(end)


def test_investor_grid_totals_are_consistent(svc):
    d = svc.data
    today = results(svc, "/stock/m003/rank_invest", criteria_code="F06508_08", sort_code="0")
    period = results(svc, "/stock/m003/rank_invest_date",
                     **period_form(d.latest_day - dt.timedelta(days=30), d.latest_day, "F06508_08"))
    assert "SDATE" not in today[0] and "SDATE" in period[0]
    symbols = [r["F16013"] for r in period]
    assert symbols != sorted(symbols)
    for r in today + period:
        for volume_or_amount in (("F06507", "F06505", "F06508"), ("F06510", "F06509", "F06511")):
            buy, sell, net = volume_or_amount
            for suffix in INVESTOR_SUFFIXES:
                assert r[f"{net}_{suffix}"] == r[f"{buy}_{suffix}"] - r[f"{sell}_{suffix}"]
            for side in (buy, sell):
                part = lambda s: r[f"{side}_{s}"]  # noqa: E731
                assert part("12") == part("08") + part("10") + part("11") + part("09")
                assert part("08") == sum(part(s) for s in ("01", "02", "03", "04", "05", "06",
                                                           "13", "07"))
                assert part("11") == part("14") + part("15")
        assert r["F06507_12"] == r["F06505_12"]            # every share bought was sold


def test_block_period_lists_only_stocks_with_block_trades(svc):
    d = svc.data
    end = d.latest_day
    start = end - dt.timedelta(days=60)
    rows = results(svc, "/stock/m001/rank_mass_date", **period_form(start, end, "F33368"))
    assert rows and len(rows) < len(d.kospi_stocks)
    for r in rows:
        assert r["F30601"] + r["F30696"] + r["F15085"] > 0
        daily = [x for x in d.block_daily(r["F16013"])
                 if ymd(start) <= x["F12506"] <= ymd(end)]
        assert r["F30696"] == sum(x["F30696"] for x in daily)


def test_the_universe_is_the_same_for_the_same_run_date():
    first, second = MarketData(), MarketData()
    assert first.daily("005930") == second.daily("005930")
    assert first.bars_10s("000250") == second.bars_10s("000250")
    assert first.ticks(first.LIMIT_CODE) == second.ticks(first.LIMIT_CODE)
    earlier = MarketData(today=first.trading_days[-30])
    assert earlier.daily("005930") == first.daily("005930")[:len(earlier.trading_days)]


SETTINGS = ("TULVAN_API_HOST", "REQUESTS_CA_BUNDLE", "TULVAN_API_ID", "TULVAN_API_KEY")


def test_standalone_mode_prints_lines_to_paste_serves_and_stops_on_sigterm(tmp_path):
    env = {**os.environ, "PYTHONPATH": str(REPO)}
    proc = subprocess.Popen([sys.executable, "-m", "devtools.market_service", "--port", "0"],
                            cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in proc.stdout], daemon=True).start()
        printed = [lines.get(timeout=20) for _ in range(6)]
        exports = [line for line in printed if line.startswith("export ")]
        assert [line.split()[1].partition("=")[0] for line in exports] == list(SETTINGS)
        # pasted into a shell that has none of the settings, they reach the service
        shell_env = {name: value for name, value in os.environ.items() if name not in SETTINGS}
        session = "".join(printed) + f"exec {sys.executable} -c 'import tulvan as tl; print(len(tl.symbol_stock()))'\n"
        result = subprocess.run(["bash", "-c", session], env=shell_env, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert int(result.stdout) > 0
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=20) == 0
        assert proc.stderr.read() == ""
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
