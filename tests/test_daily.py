import datetime

import pandas as pd
import pytest

from tulvan.data.stock import daily

KOSPI_CODE = "005930"

# (column, service field code, dtype) of every history, in output order.
PRICE = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("OPEN", "F15009", "int64"),
    ("HIGH", "F15010", "int64"),
    ("LOW", "F15011", "int64"),
    ("CLOSE", "F15001", "int64"),
    ("VOLUME", "F15015", "int64"),
    ("AMOUNT", "F15023", "int64"),
    ("CHG", "F15472", "int64"),
    ("CHG_PCT", "F15004", "float64"),
    ("CHG_TYPE", "F15006", "int64"),
    ("EX_EVENT", "F16073", "string"),
    ("OPEN_NOTADJ", "F30704", "int64"),
    ("HIGH_NOTADJ", "F30705", "int64"),
    ("LOW_NOTADJ", "F30706", "int64"),
    ("CLOSE_NOTADJ", "F30700", "int64"),
    ("CHG_NOTADJ", "F30701", "int64"),
    ("CHG_PCT_NOTADJ", "F30702", "float64"),
    ("CHG_TYPE_NOTADJ", "F30703", "string"),
    ("MARKETCAP", "F15028", "int64"),
    ("SHARES", "F16143", "int64"),
]

BLOCK = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("CLOSE", "F15001", "int64"),
    ("POSTHOUR_PRICE", "F30712", "int64"),
    ("VOLUME", "F15015", "int64"),
    ("PREHOUR_SUM", "F33371", "int64"),
    ("REGULAR_SUM", "F33372", "int64"),
    ("POSTHOUR_SUM", "F33373", "int64"),
    ("PREHOUR_CLOSING", "F30600", "int64"),
    ("REGULAR", "F15292", "int64"),
    ("POSTHOUR_CLOSING", "F15041", "int64"),
    ("POSTHOUR_SINGLE", "F30718", "int64"),
    ("PREHOUR_BLOCK", "F30601", "int64"),
    ("REGULAR_BLOCK", "F30696", "int64"),
    ("POSTHOUR_BLOCK", "F15085", "int64"),
]

SHORT = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("VOLUME", "F15015", "int64"),
    ("AMOUNT", "F15023", "int64"),
    ("SHORT_VOLUME", "F33094", "int64"),
    ("SHORT_AMOUNT", "F33095", "int64"),
    ("SHORT_VOLUME_ACC", "F19296", "int64"),
    ("SHORT_AMOUNT_ACC", "F19297", "int64"),
    ("SHORT_RATIO", "F19298", "float64"),
    ("SHORT_AVG_PRICE", "F33291", "int64"),
]

LEND = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("LEND_VOLUME_NEW", "F34929", "int64"),
    ("LEND_VOLUME_REPAY", "F34930", "int64"),
    ("LEND_VOLUME_CHG", "F14214", "int64"),
    ("LEND_VOLUME_PREV", "F31813", "int64"),
    ("LEND_VOLUME_ACC", "F14212", "int64"),
    ("LEND_RATIO", "F14216", "int64"),
    ("LEND_AMOUNT_ACC", "F14213", "int64"),
    ("LEND_AMOUNT_CHG", "F14215", "int64"),
]

MARGIN = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("MARGIN_VOLUME_NEW", "F34529", "int64"),
    ("MARGIN_AMOUNT_NEW", "F34530", "int64"),
    ("MARGIN_VOLUME_REPAY", "F34531", "int64"),
    ("MARGIN_AMOUNT_REPAY", "F34532", "int64"),
    ("MARGIN_VOLUME", "F14218", "int64"),
    ("MARGIN_AMOUNT", "F14219", "int64"),
    ("MARGIN_VOLUME_ACC", "F14090", "int64"),
    ("MARGIN_AMOUNT_ACC", "F14076", "int64"),
    ("MARGIN_VOLUME_RATIO", "F34533", "float64"),
    ("MARGIN_RATIO", "F34534", "float64"),
    ("MARGIN_SHORT_VOLUME_NEW", "F34523", "int64"),
    ("MARGIN_SHORT_AMOUNT_NEW", "F34524", "int64"),
    ("MARGIN_SHORT_VOLUME_REPAY", "F34525", "int64"),
    ("MARGIN_SHORT_AMOUNT_REPAY", "F34526", "int64"),
    ("MARGIN_SHORT_VOLUME", "F14221", "int64"),
    ("MARGIN_SHORT_AMOUNT", "F14222", "int64"),
    ("MARGIN_SHORT_VOLUME_ACC", "F14081", "int64"),
    ("MARGIN_SHORT_AMOUNT_ACC", "F14077", "int64"),
    ("MARGIN_SHORT_VOLUME_RATIO", "F34527", "float64"),
    ("MARGIN_SHORT_RATIO", "F34528", "float64"),
]

INDEX = [
    ("DATE", "F12506", "datetime64[ns]"),
    ("SYMBOL", "F16013", "string"),
    ("OPEN", "F15009", "float64"),
    ("HIGH", "F15010", "float64"),
    ("LOW", "F15011", "float64"),
    ("CLOSE", "F15001", "float64"),
    ("VOLUME", "F15015", "int64"),
    ("AMOUNT", "F15023", "int64"),
    ("CHG", "F15472", "float64"),
    ("CHG_PCT", "F15004", "float64"),
    ("CHG_TYPE", "F15006", "int64"),
    ("MARKETCAP", "F15028", "int64"),
    ("SHARES", "F16143", "int64"),
    ("FOREIGN_RATIO", "F06023", "float64"),
    ("FLOAT_MARKETCAP", "F30812", "int64"),
    ("FLOAT_SHARES", "F18417", "int64"),
    ("SHORT_VOLUME", "F33094", "int64"),
    ("SHORT_AMOUNT", "F33095", "int64"),
]

# public function, its service, its columns, the service's records of a stock
STOCK_QUERIES = [
    ("daily_stock", "hist_info", PRICE, lambda data, market, code: data.daily(code)),
    ("daily_block_stock", "mass_hist_info", BLOCK, lambda data, market, code: data.block_daily(code)),
    ("daily_short_stock", "short_hist_info", SHORT, lambda data, market, code: data.short_daily(code)),
    ("daily_lend_stock", "loan_hist_info", LEND, lambda data, market, code: data.loan_daily(code)),
    ("daily_margin_stock", "credit_hist_info", MARGIN, lambda data, market, code: data.credit_daily(code)),
]
STOCK_FUNCTIONS = [query[0] for query in STOCK_QUERIES]

UNKNOWN_CODE = "999999"
UNKNOWN_MESSAGE = 'symbol="999999" : 알 수 없는 종목코드입니다'


@pytest.fixture
def kosdaq_code(service):
    kospi = {record["F16013"] for record in service.data.kospi_stocks}
    return next(r["F16013"] for r in service.data.kosdaq_stocks if r["F16013"] not in kospi)


def expected_table(records, columns, start, end):
    """The service's records of the period, as the caller should get them."""
    day = lambda record: int(str(record["F12506"]))  # noqa: E731 - DATE comes as a number or a text
    rows = sorted(
        (r for r in records if int(start.strftime("%Y%m%d")) <= day(r) <= int(end.strftime("%Y%m%d"))), key=day
    )
    assert rows, "the period must hold trading days"
    table = {}
    for name, code, dtype in columns:
        values = [r[code] for r in rows]
        if name == "DATE":
            table[name] = pd.to_datetime([str(v) for v in values], format="%Y%m%d")
        else:
            table[name] = pd.Series(values).astype(dtype)
    return pd.DataFrame(table)


def check_table(df, columns, expected):
    assert list(df.columns) == [name for name, _, _ in columns]
    assert [str(df[name].dtype) for name, _, _ in columns] == [dtype for _, _, dtype in columns]
    assert df["DATE"].is_monotonic_increasing
    pd.testing.assert_index_equal(df.index, pd.RangeIndex(len(df)))
    pd.testing.assert_frame_equal(df, expected)


# ---------------------------------------------------------------- stock histories


@pytest.mark.parametrize("name, service_name, columns, records_of", STOCK_QUERIES, ids=STOCK_FUNCTIONS)
@pytest.mark.parametrize("market", ["m001", "m003"])
def test_stock_history_routes_by_market_and_types_the_reply(
    service, kosdaq_code, market, name, service_name, columns, records_of
):
    code = KOSPI_CODE if market == "m001" else kosdaq_code
    # the service answers newest first; the caller gets the period oldest first
    df = getattr(daily, name)(code, "2023-01-01", "20230131")

    [request] = service.queries()
    assert request.path == f"/stock/{market}/{service_name}"
    assert request.form == [("jcode", code), ("sdate", "20230101"), ("edate", "20230131")]
    records = records_of(service.data, market, code)
    expected = expected_table(records, columns, datetime.date(2023, 1, 1), datetime.date(2023, 1, 31))
    check_table(df, columns, expected)


def test_code_listed_in_both_markets_goes_to_kospi(service):
    code = service.data.BOTH_MARKETS_CODE
    daily.daily_short_stock(code, "20230102", "20230106")
    assert [r.path for r in service.queries()] == ["/stock/m001/short_hist_info"]


@pytest.mark.parametrize(
    "worker, path, columns, records_of",
    [
        ("_daily_stock", "/stock/m003/hist_info", PRICE, lambda data, code: data.daily(code)),
        ("_daily_margin_stock", "/stock/m003/credit_hist_info", MARGIN, lambda data, c: data.credit_daily(c)),
        ("_daily_index", "/stock/m004/hist_info", INDEX, lambda data, code: data.index_daily("m004", code)),
    ],
)
def test_worker_posts_the_path_it_is_given(service, kosdaq_code, worker, path, columns, records_of):
    code = "1" if worker == "_daily_index" else kosdaq_code
    df = getattr(daily, worker)(path, code, start_date="2023-02-01", end_date="2023-02-10")

    assert [(r.path, r.form[2:]) for r in service.requests] == [
        (path, [("jcode", code), ("sdate", "20230201"), ("edate", "20230210")])
    ]
    records = records_of(service.data, code)
    expected = expected_table(records, columns, datetime.date(2023, 2, 1), datetime.date(2023, 2, 10))
    check_table(df, columns, expected)


@pytest.mark.parametrize("name", STOCK_FUNCTIONS)
def test_public_function_hands_the_path_to_the_module_worker(service, monkeypatch, kosdaq_code, name):
    calls = []
    monkeypatch.setattr(daily, "_" + name, lambda *args, **kwargs: calls.append((args, kwargs)) or "table")
    start = datetime.date(2023, 1, 2)

    assert getattr(daily, name)(kosdaq_code, start) == "table"
    service_name = dict((q[0], q[1]) for q in STOCK_QUERIES)[name]
    assert calls == [((f"/stock/m003/{service_name}", kosdaq_code, start, None), {})]
    assert service.queries() == []


def test_lookup_answer_other_than_a_market_name_is_an_error(service, monkeypatch):
    # a fault of the lookup must not come back as a None table
    monkeypatch.setattr(daily, "get_stock_market", lambda symbol: "KONEX")
    with pytest.raises(ValueError, match="005930"):
        daily.daily_stock("005930", "20230102", "20230106")
    assert service.requests == []


# ---------------------------------------------------------------- index histories

INDEX_CALLS = [
    ("m002", lambda *args: daily.daily_kospi_index(*args)),
    ("m004", lambda *args: daily.daily_kosdaq_index(*args)),
    ("m002", lambda *args: daily.daily_index("유가증권", *args)),
    ("m004", lambda *args: daily.daily_index("코스닥", *args)),
]


@pytest.mark.parametrize(
    "market, fetch", INDEX_CALLS, ids=["kospi_index", "kosdaq_index", "index-유가증권", "index-코스닥"]
)
def test_index_history(service, market, fetch):
    df = fetch("1", "20230101", "2023-03-31")

    # no market lookup: the index code goes out unchanged, in one request
    assert [(r.path, r.form[2:]) for r in service.requests] == [
        (f"/stock/{market}/hist_info", [("jcode", "1"), ("sdate", "20230101"), ("edate", "20230331")])
    ]
    records = service.data.index_daily(market, "1")
    expected = expected_table(records, INDEX, datetime.date(2023, 1, 1), datetime.date(2023, 3, 31))
    check_table(df, INDEX, expected)


def test_daily_index_calls_the_module_index_functions(monkeypatch):
    calls = []
    record = lambda *args, **kwargs: calls.append((args, kwargs)) or "table"  # noqa: E731
    monkeypatch.setattr(daily, "daily_kosdaq_index", record)
    assert daily.daily_index("코스닥", "203", end_date="20230131") == "table"
    assert calls == [(("203", None, "20230131"), {})]


@pytest.mark.parametrize("market", ["KOSPI", "유가증권 ", "", "m002"])
def test_daily_index_refuses_other_market_names(service, market):
    with pytest.raises(ValueError) as error:
        daily.daily_index(market, "1", "20230101", "20230131")
    assert error.value.args == (f'market="{market}" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.',)
    assert service.requests == []


# ---------------------------------------------------------------- errors and their order


def type_error(name, got):
    return f"Argument '{name}' has incorrect type (expected str, got {got})"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: daily.daily_stock(5930), type_error("symbol", "int")),
        (lambda: daily.daily_margin_stock(None, "bad date"), type_error("symbol", "NoneType")),
        (lambda: daily.daily_kospi_index(1), type_error("symbol", "int")),
        (lambda: daily.daily_index(None, 1), type_error("market", "NoneType")),
        (lambda: daily.daily_index("KOSPI", 1), type_error("symbol", "int")),
        (lambda: daily._daily_stock(None, 5930), type_error("url", "NoneType")),
        (lambda: daily._daily_lend_stock("/stock/m001/loan_hist_info", b"005930"), type_error("symbol", "bytes")),
        (lambda: daily.daily_stock(), "daily_stock() takes at least 1 positional argument (0 given)"),
        (
            lambda: daily.daily_short_stock("005930", None, None, None),
            "daily_short_stock() takes at most 3 positional arguments (4 given)",
        ),
        (
            lambda: daily._daily_index("/stock/m002/hist_info"),
            "_daily_index() takes at least 2 positional arguments (1 given)",
        ),
        (
            lambda: daily.daily_index("유가증권", "1", None, None, None),
            "daily_index() takes at most 4 positional arguments (5 given)",
        ),
        (
            lambda: daily.daily_block_stock("005930", start="20230101"),
            "daily_block_stock() got an unexpected keyword argument 'start'",
        ),
    ],
)
def test_wrong_arguments_are_refused_before_anything_is_sent(service, call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message
    assert service.requests == []


@pytest.mark.parametrize("name", STOCK_FUNCTIONS)
def test_unknown_code_is_reported_before_the_dates(service, name):
    with pytest.raises(ValueError) as error:
        getattr(daily, name)(UNKNOWN_CODE, "not a date", 20230131)
    assert error.value.args == (UNKNOWN_MESSAGE,)
    assert service.queries() == []


@pytest.mark.parametrize("name", STOCK_FUNCTIONS)
def test_bad_date_of_a_known_code_fails_before_the_request(service, name):
    with pytest.raises(ValueError, match="날짜"):
        getattr(daily, name)(KOSPI_CODE, "2023-13-45")
    assert service.queries() == []


# ---------------------------------------------------------------- periods


def sent_period(service):
    [request] = service.queries()
    form = dict(request.form)
    return form["sdate"], form["edate"]


def ymd(day):
    return day.strftime("%Y%m%d")


def test_default_period_is_the_year_ending_today(service):
    before = datetime.date.today()
    df = daily.daily_stock(KOSPI_CODE)
    after = datetime.date.today()

    sdate, edate = sent_period(service)
    # the date may turn during the call
    assert (sdate, edate) in {(ymd(d - datetime.timedelta(days=365)), ymd(d)) for d in (before, after)}
    assert df["DATE"].iloc[-1] == pd.Timestamp(service.data.latest_day)


def test_default_end_is_the_exchanges_day(service, host_clock):
    host_clock("2023-01-02T20:16:00Z", "UTC")  # 05:16 on the 3rd in Seoul, the 2nd on the host
    daily.daily_stock(KOSPI_CODE)
    assert sent_period(service) == ("20220103", "20230103")


@pytest.mark.parametrize(
    "start, end, period",
    [
        (None, "2023-03-15", ("20220315", "20230315")),
        (datetime.date(2023, 1, 2), datetime.datetime(2023, 1, 31, 15, 30), ("20230102", "20230131")),
        (pd.Timestamp("2023-01-02 09:00"), "20230102", ("20230102", "20230102")),
    ],
    ids=["end-only", "date-and-datetime", "one-day"],
)
def test_period_inputs_are_sent_as_eight_digit_days(service, start, end, period):
    df = daily.daily_lend_stock(KOSPI_CODE, start, end)
    assert sent_period(service) == period
    assert df["DATE"].min() >= pd.Timestamp(period[0]) and df["DATE"].max() <= pd.Timestamp(period[1])


@pytest.mark.parametrize(
    "start, end",
    [("20230131", "20230101"), ("20230107", "20230108")],
    ids=["start-after-end", "weekend"],
)
def test_period_without_trading_days_raises_no_data(service, start, end):
    with pytest.raises(ValueError) as error:
        daily.daily_stock(KOSPI_CODE, start, end)
    assert error.value.args == ("데이터 없음",)
    # the period goes out as given; nothing here compares start and end
    assert sent_period(service) == (start, end)


def test_service_failure_reaches_the_caller_without_retry(service):
    service.fail("success_false", path="/stock/m001/hist_info", message="조회 한도 초과")
    with pytest.raises(Exception) as error:
        daily.daily_stock(KOSPI_CODE, "20230102", "20230106")
    assert type(error.value) is Exception and error.value.args == ("조회 한도 초과",)
    assert len(service.queries()) == 1


# ---------------------------------------------------------------- requests and results


def test_each_call_sends_one_request_and_returns_its_own_table(service, fresh_symbols):
    first = daily.daily_stock(KOSPI_CODE, "20230102", "20230106")
    second = daily.daily_stock(KOSPI_CODE, "20230102", "20230106")

    # the KOSPI code list once, for the lookup; then one history request per call
    assert [r.path for r in service.requests] == [
        "/stock/m001/code_info",
        "/stock/m001/hist_info",
        "/stock/m001/hist_info",
    ]
    assert first is not second
    pd.testing.assert_frame_equal(first, second)
    first.loc[0, "CLOSE"] = -1
    assert second.loc[0, "CLOSE"] != -1


def test_module_facts():
    assert daily.__module_order__ == 4
    assert daily.__all__ == [
        "daily_stock",
        "daily_block_stock",
        "daily_short_stock",
        "daily_lend_stock",
        "daily_margin_stock",
        "daily_index",
        "daily_kospi_index",
        "daily_kosdaq_index",
    ]
    names = list(vars(daily))
    functions = [name for name in names if name.startswith(("_daily", "daily"))]
    assert functions == [
        "_daily_stock", "daily_stock", "_daily_block_stock", "daily_block_stock",
        "_daily_short_stock", "daily_short_stock", "_daily_lend_stock", "daily_lend_stock",
        "_daily_margin_stock", "daily_margin_stock", "_daily_index", "daily_kospi_index",
        "daily_kosdaq_index", "daily_index",
    ]  # fmt: skip
    imports = ["datetime", "np", "pd", "_date2dt_startend", "call_api", "get_stock_market", "DATE_IN"]
    assert [name for name in names if name in imports] == imports
    assert names.index("DATE_IN") < names.index("_daily_stock")
    assert daily.datetime is datetime.datetime
