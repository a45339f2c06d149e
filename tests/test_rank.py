"""Rankings, through real HTTPS requests to the local market-data service."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest
from dateutil.relativedelta import relativedelta

from tulvan.data.stock import rank
from tulvan.data.stock.symbol import symbol_kosdaq_stock, symbol_kospi_stock

KOSPI, KOSDAQ = "유가증권", "코스닥"
MARKET_ERROR = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함"
PERIOD_ERROR = "기간 1년 이하만 조회가능"

KOSPI_SECTOR_COLUMNS = [
    "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "AMOUNT", "PREV_CLOSE", "CHG_PCT", "CHG_TYPE",
    "MARKETCAP", "NAME", "NAME_EN", "SEC_TYPE", "MARKET",
]
KOSDAQ_SECTOR_COLUMNS = [
    "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "AMOUNT", "CHG_TYPE", "PREV_CLOSE", "CHG_PCT",
    "MARKETCAP", "NAME", "NAME_EN", "SEC_TYPE", "MARKET",
]

# (field code, column) of the per-stock period tables
PERIOD_HEAD = [("F16013", "SYMBOL"), ("SDATE", "START_DATE"), ("EDATE", "END_DATE")]
BLOCK_TABLE = PERIOD_HEAD + [
    ("F33371", "PREHOUR_SUM"), ("F33372", "REGULAR_SUM"), ("F33373", "POSTHOUR_SUM"),
    ("F30600", "PREHOUR_CLOSING"), ("F15292", "REGULAR"), ("F15041", "POSTHOUR_CLOSING"),
    ("F30718", "POSTHOUR_SINGLE"), ("F30601", "PREHOUR_BLOCK"), ("F30696", "REGULAR_BLOCK"),
    ("F15085", "POSTHOUR_BLOCK"),
]
SHORT_TABLE = PERIOD_HEAD + [
    ("F15015", "VOLUME"), ("F15023", "AMOUNT"), ("F33094", "SHORT_VOLUME"), ("F33095", "SHORT_AMOUNT"),
]
BROKER_COLUMNS = [
    "BROKER", "START_DATE", "END_DATE", "BROKER_NAME", "BROKER_NAME_EN",
    "BROKER_VOLUME_BUY", "BROKER_AMOUNT_BUY", "BROKER_VOLUME_SELL", "BROKER_AMOUNT_SELL",
]
BROKER_NUMBERS = BROKER_COLUMNS[5:]

# The investor grid, block-major, from its two small tables.
INVESTOR_BLOCKS = [
    ("VOLUME_BUY", "F06507"), ("VOLUME_SELL", "F06505"), ("VOLUME_NET", "F06508"),
    ("AMOUNT_BUY", "F06510"), ("AMOUNT_SELL", "F06509"), ("AMOUNT_NET", "F06511"),
]
INVESTOR_TYPES = [
    ("ALL", "12"), ("INS", "08"), ("IND", "10"), ("FOR", "11"), ("ETC", "09"), ("INS_SEC", "01"),
    ("INS_INS", "02"), ("INS_ASM", "03"), ("INS_BNK", "04"), ("INS_OTH", "05"), ("INS_PNS", "06"),
    ("INS_PEF", "13"), ("INS_ETC", "07"), ("FOR_REG", "14"), ("FOR_ETC", "15"),
]
INVESTOR_GRID = [
    (f"{prefix}_{suffix}", f"{block}_{investor}")
    for block, prefix in INVESTOR_BLOCKS
    for investor, suffix in INVESTOR_TYPES
]
INVESTOR_TABLE = PERIOD_HEAD + INVESTOR_GRID
SAME_DAY_INVESTOR_TABLE = [("F16013", "SYMBOL")] + INVESTOR_GRID


def paths(service):
    return [query.path for query in service.queries()]


def reply(*records):
    return {"success": True, "message": "", "results": list(records)}


def expected_table(records, table):
    """What a column table makes of service records, sorted by SYMBOL."""
    df = pd.DataFrame(records).rename(columns=dict(table))[[name for _, name in table]]
    return df.sort_values("SYMBOL", kind="stable").reset_index(drop=True)


def assert_same_values(df, expected):
    assert list(df.columns) == list(expected.columns)
    for name in df.columns:
        assert list(df[name]) == list(expected[name]), name


# ---------------------------------------------------------------- module


def test_module_facts():
    assert rank.__all__ == [
        "rank_stocks", "rank_kospi_stocks", "rank_kosdaq_stocks", "rank_broker_stocks",
        "rank_block_stocks", "rank_short_stocks", "rank_investor_stocks",
    ]
    assert rank.__module_order__ == 5
    assert list(rank.dict_order_key.items()) == [
        ("VOLUME", "F15015"), ("AMOUNT", "F15023"), ("MARKETCAP", "F15028"), ("CHG_PCT", "F15004"),
        ("CLOSE", "F15001"),
    ]
    assert rank.relativedelta is relativedelta


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: rank.rank_stocks(None), "Argument 'order_key' has incorrect type (expected str, got NoneType)"),
        (
            lambda: rank.rank_kosdaq_stocks("VOLUME", 1),
            "Argument 'sector_symbol' has incorrect type (expected str, got int)",
        ),
        (
            lambda: rank.rank_block_stocks(None, None, None, None),
            "rank_block_stocks() takes at most 3 positional arguments (4 given)",
        ),
        (
            lambda: rank.rank_investor_stocks(markets=KOSPI),
            "rank_investor_stocks() got an unexpected keyword argument 'markets'",
        ),
    ],
)
def test_wrong_calls_are_refused_before_any_request(service, call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message
    assert service.requests == []


# ---------------------------------------------------------------- sector rankings


@pytest.mark.parametrize(
    "order_key, code",
    [("VOLUME", "F15015"), ("AMOUNT", "F15023"), ("MARKETCAP", "F15028"), ("CHG_PCT", "F15004"), ("CLOSE", "F15001")],
)
@pytest.mark.parametrize(
    "function, path",
    [(rank.rank_kospi_stocks, "/stock/m001/rank"), (rank.rank_kosdaq_stocks, "/stock/m003/rank")],
)
def test_sector_ranking_sends_sector_and_criterion_code(service, function, path, order_key, code):
    function(order_key, service.data.RANK_SECTOR_CODE)
    [request] = service.queries()
    assert request.path == path
    assert request.form == [("up_code", service.data.RANK_SECTOR_CODE), ("criteria_code", code)]


@pytest.mark.parametrize("function", [rank.rank_kospi_stocks, rank.rank_kosdaq_stocks, rank.rank_stocks])
@pytest.mark.parametrize("order_key", ["marketcap", "SHARES", ""])
def test_unknown_order_key_is_refused_before_any_request(service, function, order_key):
    with pytest.raises(ValueError, match="^알 수 없는 정렬 기준 문자열$"):
        function(order_key)
    assert service.requests == []


def rank_record(symbol, close, prev_close):
    return {
        "F16013": symbol, "F15009": close, "F15010": close, "F15011": close, "F15001": close,
        "F15015": 1000, "F15023": 1000 * close, "F03003": prev_close, "F15006": 3, "F15028": 10**9,
        "F16002": "이름", "F16004": "Name",
    }


def test_change_in_percent_is_computed_from_close_and_previous_close(service):
    service.fail("json", path="/stock/m001/rank", message=reply(
        rank_record("005930", 110, 100),
        rank_record("000660", 90, 120),
        rank_record("105560", 5, 0),  # no previous close: infinite change, no error
        rank_record("015760", 0, 0),
    ))
    df = rank.rank_kospi_stocks()
    assert df["CHG_PCT"].dtype == np.float64
    change = dict(zip(df["SYMBOL"], df["CHG_PCT"]))
    assert change["005930"] == 10.0
    assert change["000660"] == -25.0
    assert change["105560"] == np.inf
    assert np.isnan(change["015760"])


@pytest.mark.parametrize(
    "function, market_code, stock_list, market, columns",
    [
        (rank.rank_kospi_stocks, "m001", symbol_kospi_stock, KOSPI, KOSPI_SECTOR_COLUMNS),
        (rank.rank_kosdaq_stocks, "m003", symbol_kosdaq_stock, KOSDAQ, KOSDAQ_SECTOR_COLUMNS),
    ],
)
def test_sector_ranking_keeps_listed_stocks_in_service_order(
    service, fresh_symbols, function, market_code, stock_list, market, columns
):
    cached = stock_list()
    before = cached.copy()
    df = function()

    listed = cached.set_index("SYMBOL")
    by_marketcap = sorted(service.data.ranking(market_code, "1"), key=lambda r: r["F15028"], reverse=True)
    expected = [r["F16013"] for r in by_marketcap if r["F16013"] in listed.index]
    assert list(df["SYMBOL"]) == expected  # the service's ranking, minus unlisted stocks
    assert list(df.index) == list(range(len(expected)))
    assert list(df.columns) == columns
    assert list(df["SEC_TYPE"]) == list(listed.loc[expected, "SEC_TYPE"])
    assert set(df["MARKET"]) == {market}
    # the cached stock list is the same table, unchanged
    assert stock_list() is cached
    pd.testing.assert_frame_equal(cached, before)


def test_ranked_stock_missing_from_the_stock_list_is_dropped(service):
    df = rank.rank_kospi_stocks("VOLUME")
    assert service.data.RANK_UNLISTED_CODE in {r["F16013"] for r in service.data.ranking("m001", "1")}
    assert service.data.RANK_UNLISTED_CODE not in set(df["SYMBOL"])
    assert df.loc[df["SYMBOL"] == service.data.RANK_ZERO_PREV_CODE, "CHG_PCT"].item() == np.inf


@pytest.mark.parametrize("order_key", ["VOLUME", "CHG_PCT", "MARKETCAP"])
def test_rank_stocks_ranks_both_markets_together_largest_first(service, order_key):
    df = rank.rank_stocks(order_key)
    assert paths(service) == ["/stock/m001/rank", "/stock/m003/rank"]
    assert list(df.columns) == KOSPI_SECTOR_COLUMNS
    assert list(df.index) == list(range(len(df)))
    values = list(df[order_key])
    assert values == sorted(values, reverse=True)

    kospi, kosdaq = rank.rank_kospi_stocks(order_key), rank.rank_kosdaq_stocks(order_key)
    assert sorted(df["SYMBOL"]) == sorted([*kospi["SYMBOL"], *kosdaq["SYMBOL"]])
    # KOSDAQ rows are placed by column name, not by position
    code = service.data.LIMIT_CODE
    row, source = df[df["SYMBOL"] == code].iloc[0], kosdaq[kosdaq["SYMBOL"] == code].iloc[0]
    assert (row["CHG_TYPE"], row["PREV_CLOSE"]) == (source["CHG_TYPE"], source["PREV_CLOSE"])
    assert df["CHG_TYPE"].dtype == np.int64


# ---------------------------------------------------------------- period rankings

QUERIES_WITH_MARKET = {
    "broker": lambda market: rank.rank_broker_stocks("20240102", "20240105", market),
    "block": lambda market: rank.rank_block_stocks("20240102", "20240105", market),
    "short": lambda market: rank.rank_short_stocks("20240102", "20240105", market),
    "investor": lambda market: rank.rank_investor_stocks("20240102", "20240105", market),
    "investor today": lambda market: rank.rank_investor_stocks(market=market),
    "today": lambda market: rank._rank_investor_stocks_today(market),
}


@pytest.mark.parametrize("market", ["KOSPI", "유가증권 ", "", 1])
@pytest.mark.parametrize("query", QUERIES_WITH_MARKET.values(), ids=QUERIES_WITH_MARKET.keys())
def test_unknown_market_is_refused_before_any_request(service, query, market):
    with pytest.raises(ValueError) as raised:
        query(market)
    assert str(raised.value) == MARKET_ERROR
    assert service.requests == []


@pytest.mark.parametrize(
    "function", [rank.rank_broker_stocks, rank.rank_block_stocks, rank.rank_short_stocks, rank.rank_investor_stocks]
)
def test_a_date_that_cannot_be_read_fails_before_the_market_test(service, function):
    with pytest.raises(ValueError) as raised:
        function("2024-13-45", None, "KOSPI")
    assert str(raised.value) != MARKET_ERROR
    assert service.requests == []


@pytest.mark.parametrize(
    "start, end",
    [
        ("20230101", "20240101"),  # 365 days
        ("2023-03-02", "2024-03-01"),  # 365 days across 29 February
        (dt.date(2024, 1, 2), dt.datetime(2024, 1, 5, 15, 30)),
    ],
)
def test_block_ranking_of_at_most_365_days_is_sent(service, start, end):
    df = rank.rank_block_stocks(start, end, KOSPI)
    [request] = service.queries()
    assert request.path == "/stock/m001/rank_mass_date"
    sdate, edate = (pd.Timestamp(day).strftime("%Y%m%d") for day in (start, end))
    assert request.form == [("criteria_code", "F33368"), ("sdate", sdate), ("edate", edate)]
    assert len(df) > 0


@pytest.mark.parametrize(
    "start, end, market",
    [
        ("20230101", "20240102", None),  # 366 days
        ("20230301", "20240301", None),  # one calendar year holding 29 February
        ("20230101", "20240204", "KOSPI"),  # the period error wins over the market error
    ],
)
def test_block_ranking_longer_than_365_days_is_refused(service, start, end, market):
    with pytest.raises(ValueError) as raised:
        rank.rank_block_stocks(start, end, market)
    assert str(raised.value) == PERIOD_ERROR
    assert service.requests == []


def test_block_ranking_with_end_before_start_is_left_to_the_service(service):
    with pytest.raises(ValueError) as raised:
        rank.rank_block_stocks("20240110", "20240105", KOSPI)
    assert raised.value.args == ("데이터 없음",)  # its note names the request
    assert service.queries()[0].form[1:] == [("sdate", "20240110"), ("edate", "20240105")]


@pytest.mark.parametrize("function", [rank.rank_block_stocks, rank.rank_short_stocks, rank.rank_broker_stocks])
def test_default_period_is_the_year_up_to_today(service, function):
    function()
    today = dt.date.today()
    requests = service.queries()
    assert len(requests) == 2
    for request in requests:
        assert request.form[1:] == [
            ("sdate", (today - dt.timedelta(days=365)).strftime("%Y%m%d")),
            ("edate", today.strftime("%Y%m%d")),
        ]


def test_short_ranking_has_no_period_limit(service):
    rank.rank_short_stocks("20230101", "20240204", KOSDAQ)
    [request] = service.queries()
    assert request.path == "/stock/m003/rank_short_date"
    assert request.form == [("criteria_code", "F33094"), ("sdate", "20230101"), ("edate", "20240204")]


@pytest.mark.parametrize(
    "function, service_name, criterion, table, records",
    [
        (rank.rank_block_stocks, "rank_mass_date", "F33368", BLOCK_TABLE, "block_period"),
        (rank.rank_short_stocks, "rank_short_date", "F33094", SHORT_TABLE, "short_period"),
    ],
    ids=["block", "short"],
)
def test_per_stock_rankings_combine_both_markets_by_symbol(
    service, function, service_name, criterion, table, records
):
    df = function("20240102", "20240329")
    requests = service.queries()
    assert [r.path for r in requests] == [f"/stock/m001/{service_name}", f"/stock/m003/{service_name}"]
    for request in requests:
        assert request.form == [("criteria_code", criterion), ("sdate", "20240102"), ("edate", "20240329")]

    i0, i1 = service.data.period(dt.date(2024, 1, 2), dt.date(2024, 3, 29))
    produce = getattr(service.data, records)
    expected = expected_table(produce("m001", i0, i1) + produce("m003", i0, i1), table)
    assert_same_values(df, expected)
    assert list(df.index) == list(range(len(df)))
    assert (df["SYMBOL"] == service.data.BOTH_MARKETS_CODE).sum() == 2
    assert all(df[name].dtype == np.int64 for _, name in table[3:])


def test_single_market_per_stock_ranking_is_that_market_alone(service):
    df = rank.rank_short_stocks("20240102", "20240329", KOSDAQ)
    assert paths(service) == ["/stock/m003/rank_short_date"]
    i0, i1 = service.data.period(dt.date(2024, 1, 2), dt.date(2024, 3, 29))
    assert_same_values(df, expected_table(service.data.short_period("m003", i0, i1), SHORT_TABLE))


# ---------------------------------------------------------------- broker aggregates


def broker_record(code, name, volume_buy, amount_buy, volume_sell=0, amount_sell=0, sdate="20240102"):
    return {
        "BRKCODE": code, "SDATE": sdate, "EDATE": "20240105", "KORBRKNAME": name, "BRKNAMEE": name.upper(),
        "BRKBUYVOL": volume_buy, "BRKBUYAMT": amount_buy, "BRKSELLVOL": volume_sell, "BRKSELLAMT": amount_sell,
    }


def test_broker_ranking_merges_both_markets(service):
    big = 2**53 + 1  # not a float: the sums stay exact 64-bit integers
    service.fail("json", path="/stock/m001/member_date", message=reply(
        broker_record(56, "kospi only", 10, big, 3, 30),
        broker_record(5, "kospi name", 100, 5_000_000_000_000, 7, 70),
    ))
    service.fail("json", path="/stock/m003/member_date", message=reply(
        broker_record(5, "kosdaq name", 1, 4_000_000_000_000, 2, 20, sdate="20240103"),
        broker_record(88, "kosdaq only", 20, big + 2, 4, 40, sdate="20240103"),
    ))
    df = rank.rank_broker_stocks("20240102", "20240105")

    assert paths(service) == ["/stock/m001/member_date", "/stock/m003/member_date"]
    assert list(df.columns) == BROKER_COLUMNS
    assert list(df["BROKER"]) == [5, 56, 88]
    assert list(df.index) == [0, 1, 2]
    rows = df.set_index("BROKER")
    # a broker on both markets: KOSPI names and dates, sums of both
    assert list(rows.loc[5, ["START_DATE", "BROKER_NAME", "BROKER_NAME_EN"]]) == ["20240102", "kospi name", "KOSPI NAME"]
    assert list(rows.loc[5, BROKER_NUMBERS]) == [101, 9_000_000_000_000, 9, 90]
    # a broker on one market only keeps that market's names, dates and numbers
    assert list(rows.loc[56, ["BROKER_NAME", "BROKER_AMOUNT_BUY"]]) == ["kospi only", big]
    assert list(rows.loc[88, ["START_DATE", "BROKER_NAME", "BROKER_NAME_EN"]]) == ["20240103", "kosdaq only", "KOSDAQ ONLY"]
    assert list(rows.loc[88, BROKER_NUMBERS]) == [20, big + 2, 4, 40]
    assert all(df[name].dtype == np.int64 for name in ["BROKER", *BROKER_NUMBERS])


def test_broker_ranking_of_both_markets_sums_the_service_figures(service):
    df = rank.rank_broker_stocks("20240102", "20240329")
    for request in service.queries():
        assert request.form == [("criteria_code", "BRKBUYVOL"), ("sdate", "20240102"), ("edate", "20240329")]

    i0, i1 = service.data.period(dt.date(2024, 1, 2), dt.date(2024, 3, 29))
    fields = ["BRKBUYVOL", "BRKBUYAMT", "BRKSELLVOL", "BRKSELLAMT"]
    sums = {}
    for market in ("m001", "m003"):
        for record in service.data.brokers(market, i0, i1):
            previous = sums.get(record["BRKCODE"], [0, 0, 0, 0])
            sums[record["BRKCODE"]] = [a + record[f] for a, f in zip(previous, fields)]
    assert list(df["BROKER"]) == sorted(sums)
    assert [list(row) for row in df[BROKER_NUMBERS].itertuples(index=False)] == [sums[code] for code in sorted(sums)]


def test_broker_ranking_of_one_market_is_the_service_table(service):
    df = rank.rank_broker_stocks("20240102", "20240329", KOSDAQ)
    assert paths(service) == ["/stock/m003/member_date"]
    i0, i1 = service.data.period(dt.date(2024, 1, 2), dt.date(2024, 3, 29))
    codes = sorted(record["BRKCODE"] for record in service.data.brokers("m003", i0, i1))
    assert list(df["BROKER"]) == codes
    assert list(df.columns) == BROKER_COLUMNS
    assert df["BROKER_NAME"].dtype == "string"


# ---------------------------------------------------------------- investor types


def test_investor_ranking_of_a_period(service):
    df = rank.rank_investor_stocks("2024-01-02", "2024-01-05", KOSPI)
    [request] = service.queries()
    assert request.path == "/stock/m001/rank_invest_date"
    assert request.form == [
        ("criteria_code", "F06508_08"), ("sort_code", "0"), ("sdate", "20240102"), ("edate", "20240105"),
    ]
    assert len(df.columns) == 93
    i0, i1 = service.data.period(dt.date(2024, 1, 2), dt.date(2024, 1, 5))
    assert_same_values(df, expected_table(service.data.investor_period("m001", i0, i1), INVESTOR_TABLE))
    assert all(df[name].dtype == np.int64 for _, name in INVESTOR_GRID)


def test_investor_ranking_without_dates_gives_both_markets_today(service):
    df = rank.rank_investor_stocks()
    requests = service.queries()
    assert [r.path for r in requests] == ["/stock/m001/rank_invest", "/stock/m003/rank_invest"]
    for request in requests:
        assert request.form == [("criteria_code", "F06508_08"), ("sort_code", "0")]
    assert len(df.columns) == 91
    today = service.data.investor_today("m001") + service.data.investor_today("m003")
    assert_same_values(df, expected_table(today, SAME_DAY_INVESTOR_TABLE))
    assert list(df.index) == list(range(len(df)))
    assert all(df[name].dtype == np.int64 for _, name in INVESTOR_GRID)


@pytest.mark.parametrize(
    "arguments, expected_paths, dates",
    [
        ({"market": KOSDAQ}, ["/stock/m003/rank_invest"], None),
        ({"end_date": "20240105"}, ["/stock/m001/rank_invest_date", "/stock/m003/rank_invest_date"],
         ("20230105", "20240105")),
        ({"start_date": "20240102", "market": KOSPI}, ["/stock/m001/rank_invest_date"],
         ("20240102", "today")),
    ],
    ids=["market only", "end only", "start only"],
)
def test_investor_ranking_takes_the_period_road_when_a_date_is_given(service, arguments, expected_paths, dates):
    df = rank.rank_investor_stocks(**arguments)
    assert paths(service) == expected_paths
    if dates is None:
        assert list(df.columns) == [name for _, name in SAME_DAY_INVESTOR_TABLE]
        assert all(r.form == [("criteria_code", "F06508_08"), ("sort_code", "0")] for r in service.queries())
    else:
        sdate, edate = (dt.date.today().strftime("%Y%m%d") if d == "today" else d for d in dates)
        assert all(r.form[2:] == [("sdate", sdate), ("edate", edate)] for r in service.queries())
        assert list(df.columns) == [name for _, name in INVESTOR_TABLE]


def test_an_empty_text_is_a_date_that_was_passed(service):
    with pytest.raises(ValueError) as raised:
        rank.rank_investor_stocks("", None)
    assert "날짜" in str(raised.value)
    assert service.requests == []


# ---------------------------------------------------------------- both markets in one call

BOTH_MARKET_QUERIES = {
    "rank_stocks": (lambda: rank.rank_stocks(), "rank"),
    "broker": (lambda: rank.rank_broker_stocks("20240102", "20240105"), "member_date"),
    "block": (lambda: rank.rank_block_stocks("20240102", "20240105"), "rank_mass_date"),
    "short": (lambda: rank.rank_short_stocks("20240102", "20240105"), "rank_short_date"),
    "investor": (lambda: rank.rank_investor_stocks("20240102", "20240105"), "rank_invest_date"),
    "investor today": (lambda: rank.rank_investor_stocks(), "rank_invest"),
}


@pytest.mark.parametrize("query, service_name", BOTH_MARKET_QUERIES.values(), ids=BOTH_MARKET_QUERIES.keys())
def test_empty_kosdaq_reply_fails_the_both_markets_call(service, query, service_name):
    service.fail("results_empty", path=f"/stock/m003/{service_name}")
    with pytest.raises(ValueError) as raised:
        query()
    assert raised.value.args == ("데이터 없음",)  # its note names the request
    assert paths(service) == [f"/stock/m001/{service_name}", f"/stock/m003/{service_name}"]


@pytest.mark.parametrize("query, service_name", BOTH_MARKET_QUERIES.values(), ids=BOTH_MARKET_QUERIES.keys())
def test_failed_kospi_request_ends_the_call_before_kosdaq(service, query, service_name):
    service.fail("success_false", path=f"/stock/m001/{service_name}", message="점검 중")
    with pytest.raises(Exception) as raised:
        query()
    assert raised.type is Exception
    assert raised.value.args == ("점검 중",)
    assert paths(service) == [f"/stock/m001/{service_name}"]
