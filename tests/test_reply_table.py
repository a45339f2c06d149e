"""call_api reads a plain successful reply straight into typed columns; any other body
goes through requests' JSON reader and pd.DataFrame(records). Over real HTTPS to the
local service, every table is compared with the plain route's (dtypes, index and
labels included) and every error with its error; one test shows which road each
shape of reply takes, so that the comparisons are known to cover both."""

import json

import numpy as np
import pytest
import requests
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import plain_route
from plain_route import assert_same_outcome, outcome, response_of
from tulvan.data import call_api

HIST = "/stock/m001/hist_info"
UTF8_JSON = "application/json; charset=utf-8"


def body_of(reply) -> bytes:
    return json.dumps(reply, ensure_ascii=False).encode("utf-8")


def served(service, body: bytes, content_type: str = UTF8_JSON, **keywords):
    """call_api's outcome for a body answered by the service, and the plain route's for the same body."""
    service.fail("body", message=body, content_type=content_type)
    got = outcome(lambda: call_api(HIST, {}, **keywords))
    expected = outcome(lambda: plain_route.reply_table(response_of(body, content_type)))
    if keywords and not isinstance(expected, Exception):
        expected = outcome(lambda: plain_route.format_columns(expected, **keywords))
    return got, expected


# ---------------------------------------------------------------- reply shapes

INT64 = st.integers(-(2**63), 2**63 - 1)
# past 2**53 floats lose them; past int64 pandas makes uint64 or objects; past 4300 digits Python refuses
EDGE_INTS = st.sampled_from([2**53 + 1, -(2**53) - 1, 2**63 - 1, -(2**63), 2**63, 2**64 - 1, 2**64, -(2**63) - 1])
TEXTS = st.text(max_size=6) | st.sampled_from(["005930", "삼성전자", "😀", "", "\x00", '"\\/', "\u2028"])
# NaN and the infinities reach the body as Python writes them, outside strict JSON
FLOATS = st.floats() | st.sampled_from([0.1, -0.0, 5e-324, 1.7976931348623157e308])
SCALARS = st.none() | st.booleans() | INT64 | EDGE_INTS | FLOATS | TEXTS
FIELD_KINDS = {
    "int": INT64 | EDGE_INTS,
    "float": FLOATS,
    "number": INT64 | FLOATS,
    "bool": st.booleans(),
    "text": TEXTS,
    "null": st.none(),
    "any": SCALARS,
}
KEYS = st.sampled_from(["F16013", "F15001", "DATE", "가", "", "a\"b"]) | st.text(max_size=3)

# how a list of regular records is made irregular, if at all
IRREGULAR = [None, "key missing", "key added", "keys reordered", "value nested", "not a record"]


@st.composite
def records(draw):
    keys = draw(st.lists(KEYS, unique=True, max_size=5))
    fields = {key: FIELD_KINDS[draw(st.sampled_from(sorted(FIELD_KINDS)))] for key in keys}
    fields = {key: (kind | st.none()) if draw(st.booleans()) else kind for key, kind in fields.items()}
    rows = [{key: draw(kind) for key, kind in fields.items()} for _ in range(draw(st.integers(0, 6)))]
    change = draw(st.sampled_from(IRREGULAR))
    if change is None or not rows or not keys:
        return rows
    row = draw(st.integers(0, len(rows) - 1))
    record = rows[row]
    if change == "key missing":
        del record[draw(st.sampled_from(keys))]
    elif change == "key added":
        record["extra"] = draw(SCALARS)
    elif change == "keys reordered":
        rows[row] = dict(reversed(record.items()))
    elif change == "value nested":
        record[draw(st.sampled_from(keys))] = draw(st.sampled_from([[1, 2], {"x": 1}, [], {}]))
    elif change == "not a record":
        rows[row] = draw(st.sampled_from([None, 1, "record", [1]]))
    return rows


@st.composite
def replies(draw):
    reply = {"success": draw(st.sampled_from([True, True, True, 1, "ok", False, 0, None])), "results": draw(records())}
    if draw(st.booleans()):
        reply["message"] = draw(SCALARS | st.just([1, [2]]))
    if draw(st.booleans()):
        reply = dict(reversed(reply.items()))
    return reply


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(reply=replies())
def test_every_reply_gives_the_plain_routes_table_or_error(service, reply):
    assert_same_outcome(*served(service, body_of(reply)))


# the column table every generated field code meets: named, typed, some missing from the reply
FORMAT_TABLE = [
    ("F16013", "SYMBOL", "string"),
    ("F15001", "CLOSE", np.float64),
    ("DATE", "DAY", "string"),
    ("가", "KOREAN", np.int64),
    ("ABSENT", "MISSING", np.float64),
    ("", "CODELESS", "string"),
]


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(reply=replies(), sort_key=st.sampled_from([None, "SYMBOL", ["CLOSE", "SYMBOL"]]), ascending=st.booleans())
def test_every_reply_formats_as_the_plain_route_formats_it(service, reply, sort_key, ascending):
    assert_same_outcome(
        *served(service, body_of(reply), column_info=FORMAT_TABLE, sort_key=sort_key, ascending=ascending)
    )


# ---------------------------------------------------------------- bodies the fast reader steps aside for

REGULAR = b'{"success": true, "results": [{"A": 1, "B": "x"}, {"A": 2, "B": "y"}]}'


@pytest.mark.parametrize(
    "body, content_type",
    [
        (REGULAR, UTF8_JSON),
        (REGULAR, "application/json"),  # no charset: requests takes UTF-8
        (b"\xef\xbb\xbf" + REGULAR, UTF8_JSON),  # a byte order mark: Python's reader refuses it
        (b"\xef\xbb\xbf" + REGULAR, "application/octet-stream"),  # ... unless requests guesses the codec
        # UTF-8 bytes under another charset: requests reads them in that one
        (REGULAR.replace(b'"x"', '"é"'.encode()), "application/json; charset=ISO-8859-1"),
        (REGULAR.replace(b'"x"', '"é"'.encode()), "text/plain"),  # requests' default for text
        (REGULAR.replace(b'"x"', '"é"'.encode()), "application/json; charset=UTF8"),
        (REGULAR.replace(b'"x"', '"é"'.encode("latin-1")), "application/json; charset=ISO-8859-1"),
        (REGULAR.replace(b'"x"', b'"\xff"'), UTF8_JSON),  # not UTF-8: requests reads it with a replacement
        (REGULAR.replace(b'"x"', rb'"\ud800"'), UTF8_JSON),  # a lone surrogate, which Python keeps
        (REGULAR.replace(b'"x"', rb'"\ud83d\ude00"'), UTF8_JSON),  # a surrogate pair
        (REGULAR.replace(b"true", b"false, \"success\": true"), UTF8_JSON),  # the last of a repeated key counts
        (REGULAR.replace(b'"B": "y"', b'"B": "y", "B": "z"'), UTF8_JSON),
        (b'{"success": true, "results": [{"A": 1, "B": 2, "A": "x"}, {"A": 3, "B": 4, "A": null}]}', UTF8_JSON),
        (REGULAR.replace(b"1,", b"NaN,"), UTF8_JSON),
        (REGULAR.replace(b"1,", b"1e400,"), UTF8_JSON),  # an infinity to Python
        (REGULAR.replace(b"1,", b"-0,"), UTF8_JSON),
        (REGULAR.replace(b"1,", b"1.0,"), UTF8_JSON),
        (REGULAR.replace(b"1,", b"18446744073709551615,"), UTF8_JSON),  # 2**64 - 1
        (REGULAR.replace(b"1,", b"18446744073709551616,"), UTF8_JSON),
        (REGULAR.replace(b"1,", b"-9223372036854775809,"), UTF8_JSON),
        (REGULAR.replace(b"1,", b"1" + b"0" * 5000 + b","), UTF8_JSON),  # past Python's digit limit
        (REGULAR.replace(b"true", b'true, "extra": ' + b"[" * 5000 + b"]" * 5000), UTF8_JSON),  # too deep for Python
        (REGULAR.replace(b"true", b'true, "extra": 1' + b"0" * 5000), UTF8_JSON),
        (REGULAR + b" x", UTF8_JSON),
        (b"", UTF8_JSON),
        (b"[]", UTF8_JSON),
    ],
)
def test_bodies_either_reader_could_misread(service, body, content_type):
    assert_same_outcome(*served(service, body, content_type))


# ---------------------------------------------------------------- which road a reply takes


@pytest.fixture
def plain_reader_refused(monkeypatch):
    """requests' JSON reader, made to fail: a call that still succeeds read the body itself."""

    class PlainReaderUsed(Exception):
        pass

    def refuse(response, **keywords):
        raise PlainReaderUsed

    monkeypatch.setattr(requests.Response, "json", refuse)
    return PlainReaderUsed


@pytest.mark.parametrize(
    "results, fast",
    [
        ([{"A": 1, "B": 1.5, "C": "x", "D": True, "E": None}], True),
        ([{"A": 1, "B": None}, {"A": None, "B": "x"}], True),  # numbers or texts, with nulls
        ([{"A": True}, {"A": None}], True),
        ([{"A": 1}, {"A": 2.5}], True),
        ([{"A": 1, "B": 2}, {"B": 2, "A": 1}], False),  # keys in another order
        ([{"A": 1, "B": 2}, {"A": 1}], False),  # a key missing
        ([{"A": 1}, {"A": 1, "B": 2}], False),  # a key added
        ([{"A": 1}, {"A": "x"}], False),  # a number and a text in one field
        ([{"A": True}, {"A": 1}], False),
        ([{"A": [1]}], False),  # nested
        ([{"A": 2**63}], False),  # past int64
        ([{}], False),
        ([], False),
        (None, False),
    ],
)
def test_regular_records_are_read_straight_and_others_the_plain_way(service, plain_reader_refused, results, fast):
    service.fail("json", message={"success": True, "message": "", "results": results})
    if fast:
        call_api(HIST, {})
    else:
        with pytest.raises(plain_reader_refused):
            call_api(HIST, {})


# ---------------------------------------------------------------- the service's own replies

SERVICE_QUERIES = [
    ("/stock/m001/code_info", {}),
    ("/stock/m004/code_info", {}),
    ("/stock/m001/hist_info", {"jcode": "005930", "sdate": "20230102", "edate": "20231229"}),
    ("/stock/m002/hist_info", {"jcode": "1", "sdate": "20230102", "edate": "20231229"}),
    ("/stock/m003/credit_hist_info", {"jcode": "000250", "sdate": "20230102", "edate": "20230630"}),
    ("/stock/m001/hoga_info", {"jcode": "005930"}),
    ("/stock/m001/tick_info", {"jcode": "005930", "dcnt": "1200", "order": "ASC"}),
    ("/stock/m001/nalum_info", {"jcode": "005930"}),
    ("/stock/m001/rank", {"up_code": "1", "criteria_code": "F15015", "sort_code": "1"}),
]


@pytest.mark.parametrize("path, form", SERVICE_QUERIES, ids=[path for path, _ in SERVICE_QUERIES])
def test_the_services_replies_give_the_plain_routes_tables(service, path, form):
    credentials = {"cust_id": "test-id", "auth_key": "test-key"}
    answer = requests.post(f"https://{service.host}{path}", data={**credentials, **form}, timeout=30)
    expected = plain_route.reply_table(answer)
    assert_same_outcome(call_api(path, form), expected)
