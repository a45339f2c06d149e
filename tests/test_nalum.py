import datetime as dt
import re

import numpy as np
import pandas as pd
import pytest

from tulvan.data._core_ import format_columns
from tulvan.data.stock import nalum

KOSPI_CODE, KOSDAQ_CODE = "005930", "000250"
MULTI_QUOTE_CODE = "214680"  # KOSDAQ; its order book comes as two records
UNKNOWN_CODE = "999999"

BAR_COLUMNS = ["DATETIME", "DATE", "TIME", "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "AMOUNT",
               "VOLUME_ACC", "AMOUNT_ACC", "CHG", "CHG_PCT", "CHG_TYPE"]
INTERVAL_ERROR = 'interval 인수는 "10S", "1M" 두 가지만 가능.'
PAST_10S_ERROR = "과거일자는 10초 데이터를 제공하지 않음"


def stamp(day, time_text):
    return pd.Timestamp(f"{day} {time_text}")


def test_module_exports():
    assert nalum.__all__ == ["nalum_stock", "quote_stock", "trade_stock", "nalum_index", "nalum_kospi_index",
                             "nalum_kosdaq_index"]
    assert nalum.__module_order__ == 3


# ---------------------------------------------------------------- order book

def quote_fields():
    """Column name -> field code, from the four code ranges of the levels."""
    fields = {"ISIN": "F16012", "SYMBOL": "F16013"}
    for k in range(1, 11):
        fields |= {f"ASK{k}": f"F{14500 + k}", f"BID{k}": f"F{14530 + k}",
                   f"ASKQTY{k}": f"F{14510 + k}", f"BIDQTY{k}": f"F{14540 + k}"}
    return fields | {"ASKQTY": "F14565", "BIDQTY": "F14567", "ASKQTY_CHG": "F14566", "BIDQTY_CHG": "F14568"}


def test_one_record_order_book_is_a_series(service):
    quote = nalum.quote_stock(KOSPI_CODE)
    record = service.data.quote(KOSPI_CODE)[0]

    assert isinstance(quote, pd.Series) and quote.name == 0
    fields = quote_fields()
    assert list(quote.index) == list(fields)
    assert {name: quote[name] for name in fields} == {name: record[code] for name, code in fields.items()}
    assert service.queries() == [("/stock/m001/hoga_info", [("jcode", KOSPI_CODE)])]


def test_several_record_order_book_is_a_table(service):
    quote = nalum.quote_stock(MULTI_QUOTE_CODE)

    assert isinstance(quote, pd.DataFrame)
    assert list(quote.columns) == list(quote_fields()) and list(quote.index) == [0, 1]
    assert (quote.dtypes.drop(["ISIN", "SYMBOL"]) == np.int64).all()
    assert list(quote["ASK1"]) == [r["F14501"] for r in service.data.quote(MULTI_QUOTE_CODE)]
    assert service.queries() == [("/stock/m003/hoga_info", [("jcode", MULTI_QUOTE_CODE)])]


# ---------------------------------------------------------------- trade ticks

@pytest.mark.parametrize(
    "args, error, message",
    [
        ((KOSPI_CODE, 0), ValueError, "count는 양의 정수"),
        ((KOSPI_CODE, -5, "open"), ValueError, "count는 양의 정수"),
        ((KOSPI_CODE, 0, "middle"), ValueError, "count는 양의 정수"),  # count is tested first
        ((UNKNOWN_CODE, 0), ValueError, "count는 양의 정수"),  # before the market lookup
        ((KOSPI_CODE, 10, "Last"), ValueError, "loc는 문자열 open 또는 last"),
        ((KOSPI_CODE, 10, "open "), ValueError, "loc는 문자열 open 또는 last"),
        ((UNKNOWN_CODE, 10, "first"), ValueError, "loc는 문자열 open 또는 last"),
        ((KOSPI_CODE, True), TypeError, "Argument 'count' has incorrect type (expected int, got bool)"),
        ((KOSPI_CODE, 10.0), TypeError, "Argument 'count' has incorrect type (expected int, got float)"),
        ((KOSPI_CODE, 10, None), TypeError, "Argument 'loc' has incorrect type (expected str, got NoneType)"),
        ((5930, 0, None), TypeError, "Argument 'symbol' has incorrect type (expected str, got int)"),
    ],
)
def test_trade_stock_refuses_bad_arguments_before_any_request(service, fresh_symbols, args, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        nalum.trade_stock(*args)
    assert service.requests == []


@pytest.mark.parametrize(
    "code, count, loc, path, order",
    [
        (KOSPI_CODE, 10, "last", "/stock/m001/tick_info", "DESC"),
        (KOSPI_CODE, 10, "open", "/stock/m001/tick_info", "ASC"),
        (KOSDAQ_CODE, 1, "last", "/stock/m003/tick_info", "DESC"),
    ],
)
def test_trade_stock_asks_by_loc_and_returns_ticks_oldest_first(service, code, count, loc, path, order):
    ticks = nalum.trade_stock(code, count, loc)
    records = service.data.ticks(code)
    expected = records[-count:] if loc == "last" else records[:count]

    assert service.queries() == [(path, [("jcode", code), ("dcnt", str(count)), ("order", order)])]
    assert list(ticks.columns) == ["SYMBOL", "SERIAL", "SESSION", "TIME", "PRICE", "CHG", "CHG_PCT", "CHG_TYPE",
                                   "VOLUME", "VOLUME_ACC", "AMOUNT_ACC", "TRADE_TYPE", "ASK", "BID", "ASKQTY",
                                   "BIDQTY", "MARKETCAP"]
    assert list(ticks.index) == list(range(count))
    assert list(ticks["SERIAL"]) == [r["F16604"] for r in expected]
    # TIME stays the service's integer; ASKQTY is the best-level quantity here
    assert ticks["TIME"].dtype == np.int64 and list(ticks["TIME"]) == [r["F30612"] for r in expected]
    assert list(ticks["ASKQTY"]) == [r["F14511"] for r in expected]
    assert ticks["CHG_PCT"].dtype == np.float64


def test_default_loc_is_the_latest_ticks(service):
    ticks = nalum.trade_stock(KOSPI_CODE, 3)
    assert service.queries()[0][1][-1] == ("order", "DESC")
    assert list(ticks["SERIAL"]) == [r["F16604"] for r in service.data.ticks(KOSPI_CODE)[-3:]]


@pytest.mark.parametrize(
    "query",
    [
        lambda code: nalum.quote_stock(code),
        lambda code: nalum.trade_stock(code, 5),
        lambda code: nalum.nalum_stock(code, "not a date", "5M"),  # the market is looked up first of all
    ],
    ids=["quote_stock", "trade_stock", "nalum_stock"],
)
@pytest.mark.parametrize("code", [UNKNOWN_CODE, "1"], ids=["unknown", "index code"])
def test_a_code_outside_the_stock_lists_sends_no_query(service, query, code):
    with pytest.raises(ValueError, match=f'^symbol="{code}" : 알 수 없는 종목코드입니다$'):
        query(code)
    assert service.queries() == []


# ---------------------------------------------------------------- stock bars

def today():
    return dt.date.today()


@pytest.mark.parametrize(
    "date",
    [
        None,
        lambda: today().strftime("%Y%m%d"),
        lambda: today().strftime("%Y-%m-%d"),
        today,
        dt.datetime.now,
        pd.Timestamp.now,
    ],
    ids=["None", "yyyymmdd", "iso text", "date", "datetime", "timestamp"],
)
@pytest.mark.parametrize("code, path", [(KOSPI_CODE, "/stock/m001/nalum_info"),
                                        (KOSDAQ_CODE, "/stock/m003/nalum_info")])
def test_10_second_bars_of_today(service, date, code, path):
    bars = nalum.nalum_stock(code, date and date(), "10S")

    assert service.queries() == [(path, [("jcode", code)])]  # no date travels
    assert list(bars.columns) == BAR_COLUMNS
    assert bars["DATETIME"].is_monotonic_increasing  # the service answers newest first
    assert (bars["DATE"] == pd.Timestamp(today())).all()
    assert bars["DATETIME"].iloc[0] == stamp(today(), "09:00")
    assert list(bars["TIME"]) == list(bars["DATETIME"].dt.time)
    assert bars["OPEN"].dtype == np.int64 and bars["CHG"].dtype == np.int64


@pytest.mark.parametrize("days", [-1, 1, -400], ids=["yesterday", "tomorrow", "last year"])
def test_10_second_bars_only_for_today(service, days):
    day = today() + dt.timedelta(days=days)
    for date in (day, day.strftime("%Y%m%d")):
        with pytest.raises(ValueError, match=f"^{PAST_10S_ERROR}$"):
            nalum.nalum_stock(KOSPI_CODE, date, "10S")
    assert service.queries() == []


def test_today_is_the_exchanges_day_at_call_time(service, host_clock):
    host_clock("2023-01-02T20:16:00Z", "UTC")  # 05:16 on the 3rd in Seoul, the 2nd on the host

    nalum.nalum_stock(KOSPI_CODE, "20230103", "10S")
    with pytest.raises(ValueError, match=f"^{PAST_10S_ERROR}$"):
        nalum.nalum_stock(KOSPI_CODE, "20230102", "10S")
    nalum.nalum_stock(KOSPI_CODE)  # the 1-minute bars of the 3rd
    assert service.queries() == [("/stock/m001/nalum_info", [("jcode", KOSPI_CODE)]),
                                 ("/stock/m001/nalum_date", [("jcode", KOSPI_CODE), ("edate", "20230103")])]


@pytest.mark.parametrize("interval", ["1m", "10s", "5M", "", None, 1])
def test_interval_is_10s_or_1m(service, interval):
    with pytest.raises(ValueError, match=f"^{re.escape(INTERVAL_ERROR)}$"):
        nalum.nalum_stock(KOSPI_CODE, interval=interval)
    assert service.queries() == []


def test_a_date_that_does_not_convert_fails_whatever_the_interval(service):
    for interval in ("1M", "10S", "5M"):
        with pytest.raises(ValueError, match="날짜를 해석할 수 없음"):
            nalum.nalum_stock(KOSPI_CODE, "2023-13-45", interval)
    assert service.queries() == []


@pytest.mark.parametrize("code, path", [(KOSPI_CODE, "/stock/m001/nalum_date"),
                                        (KOSDAQ_CODE, "/stock/m003/nalum_date")])
def test_1_minute_bars_of_a_day(service, code, path):
    day = service.data.trading_days[-5]
    bars = nalum.nalum_stock(code, day.strftime("%Y-%m-%d"))
    records = service.data.bars_1m(code, day)

    assert service.queries() == [(path, [("jcode", code), ("edate", day.strftime("%Y%m%d"))])]
    assert list(bars.columns) == BAR_COLUMNS and list(bars.index) == list(range(len(records)))
    assert bars.dtypes.astype(str).to_dict() == {
        "DATETIME": "datetime64[ns]", "DATE": "datetime64[ns]", "TIME": "object", "SYMBOL": "string",
        "OPEN": "int64", "HIGH": "int64", "LOW": "int64", "CLOSE": "int64", "VOLUME": "int64", "AMOUNT": "int64",
        "VOLUME_ACC": "int64", "AMOUNT_ACC": "int64", "CHG": "int64", "CHG_PCT": "float64", "CHG_TYPE": "int64",
    }
    # the service answers newest first; 09:00 opens the table, and before ten the hour has one digit
    assert list(bars["DATETIME"].iloc[[0, 1, -1]]) == [stamp(day, "09:00"), stamp(day, "09:01"), stamp(day, "15:30")]
    assert (bars["DATE"] == pd.Timestamp(day)).all()
    assert bars["TIME"].iloc[0] == dt.time(9, 0)
    assert list(bars["CLOSE"]) == [r["F20008_02"] for r in records]
    assert list(bars["CHG_PCT"]) == [r["F20041_02"] for r in records]


def test_1_minute_bars_default_to_today(service):
    expected_query = [("/stock/m001/nalum_date", [("jcode", KOSPI_CODE), ("edate", today().strftime("%Y%m%d"))])]
    if service.data.day_index(today()) is None:  # no bars on a day without trading
        with pytest.raises(ValueError) as raised:
            nalum.nalum_stock(KOSPI_CODE)
        assert raised.value.args == ("데이터 없음",)  # its note names the request
    else:
        assert (nalum.nalum_stock(KOSPI_CODE)["DATE"] == pd.Timestamp(today())).all()
    assert service.queries() == expected_query


# ---------------------------------------------------------------- index bars

@pytest.mark.parametrize(
    "market, function, path",
    [("유가증권", nalum.nalum_kospi_index, "/stock/m002/nalum_info"),
     ("코스닥", nalum.nalum_kosdaq_index, "/stock/m004/nalum_info")],
)
def test_index_10_second_bars_by_market(service, market, function, path):
    bars = nalum.nalum_index(market, "1", "10S")
    pd.testing.assert_frame_equal(bars, function("1", "10S"))

    assert service.queries() == [(path, [("jcode", "1")])] * 2
    assert list(bars.columns) == BAR_COLUMNS and list(bars.index) == list(range(len(bars)))
    assert bars["DATETIME"].is_monotonic_increasing
    assert bars["OPEN"].dtype == np.float64 and bars["CHG"].dtype == np.float64
    assert bars["VOLUME"].dtype == np.int64


def test_index_interval_other_than_1m_gives_the_10_second_series(service):
    pd.testing.assert_frame_equal(nalum.nalum_kospi_index("1", "5M"), nalum.nalum_kospi_index("1", "10S"))


@pytest.mark.parametrize("market", ["KOSPI", "kosdaq", "유가 증권", ""])
def test_nalum_index_refuses_other_markets(service, fresh_symbols, market):
    message = f'market="{market}" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.'
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        nalum.nalum_index(market, "1")
    assert service.requests == []


def test_index_1_minute_bars_from_the_service(service):
    """The service's series runs 09:00:00 to 10:00:00 with a gap that empties the 09:21 bar."""
    raw = nalum.nalum_kospi_index("1", "10S").set_index("DATETIME")
    bars = nalum.nalum_index("유가증권", "1")
    day = today()

    assert list(bars.columns) == BAR_COLUMNS
    assert list(bars.index) == list(range(1, 61))
    assert list(bars["DATETIME"]) == list(pd.date_range(stamp(day, "09:00"), periods=60, freq="1min"))
    bar = bars.set_index("DATETIME").loc[stamp(day, "09:05")]
    rows = raw.loc[stamp(day, "09:05:01"):stamp(day, "09:06")]
    assert (bar["OPEN"], bar["HIGH"], bar["LOW"], bar["CLOSE"], bar["VOLUME"]) == (
        rows["OPEN"].iloc[0], rows["HIGH"].max(), rows["LOW"].min(), rows["CLOSE"].iloc[-1], rows["VOLUME"].sum())
    gap = bars.set_index("DATETIME").loc[stamp(day, "09:21")]
    assert gap["VOLUME"] == 0 and np.isnan(gap["CLOSE"])
    assert bars["VOLUME_ACC"].dtype == np.float64


# ---------------------------------------------------------------- 1-minute resampling rules

def raw_index_bars(times):
    """10-second index records as the service sends them (newest first); time texts HH:MM:SS."""
    records = []
    for i, text in enumerate(times):
        records.append({
            "F20004_01": int(text.replace(":", "")) * 100 + 7,  # HHMMSSxx
            "F20044_01": 20230102,
            "F16013": "1",
            "F20005_01": 100.0 + i, "F20006_01": 110.0 + i, "F20007_01": 90.0 + i, "F20008_01": 105.0 + i,
            "F20010_01": i + 1, "F20011_01": 10 * (i + 1),
            "F20012_01": (i + 1) * (i + 2) // 2, "F20013_01": 10 * (i + 1) * (i + 2) // 2,
            "F20019_01": 0.5 * i, "F20041_01": 0.1 * i, "F20046_01": 2 if i % 2 else 5,
        })
    return pd.DataFrame(records[::-1])


@pytest.fixture
def fake_service(monkeypatch):
    """Answers nalum's call_api with crafted 10-second index records, formatted as call_api would."""
    asked = []

    def install(times):
        def call_api(url, payload={}, column_info=None, sort_key=None):
            asked.append((url, dict(payload), sort_key))
            return format_columns(raw_index_bars(times), column_info, sort_key)

        monkeypatch.setattr(nalum, "call_api", call_api)
        return asked

    return install


def at(text):
    return stamp("2023-01-02", text)


@pytest.mark.parametrize(
    "times, labels, index",
    [
        # 09:00:00 alone fills the bin labelled 08:59, which goes
        (["09:00:00", "09:00:10", "09:01:00", "09:01:10"], ["09:00", "09:01"], [1, 2]),
        # a series starting after the minute: the first bin's label lies before its first row
        (["09:00:10", "09:00:50", "09:01:00", "09:01:10", "09:02:00"], ["09:01"], [1]),
        # a gap minute still yields a bar
        (["09:00:00", "09:00:30", "09:03:00"], ["09:00", "09:01", "09:02"], [1, 2, 3]),
        # one bin only: nothing is left
        (["09:00:10", "09:00:20", "09:01:00"], [], []),
    ],
    ids=["open at 09:00:00", "open after the minute", "gap minute", "single bin"],
)
def test_minute_bins_and_the_dropped_first_bar(fake_service, times, labels, index):
    asked = fake_service(times)
    bars = nalum.nalum_kosdaq_index("1")

    assert asked == [("/stock/m004/nalum_info", {"jcode": "1"}, "DATETIME")]
    assert list(bars.columns) == BAR_COLUMNS
    assert list(bars["DATETIME"]) == [at(label) for label in labels]
    assert list(bars.index) == index
    assert list(bars["TIME"]) == [at(label).time() for label in labels]


def test_minute_bar_aggregates(fake_service):
    # raw rows i = 0..4; bar 09:00 takes rows 1, 2 and 3 (after 09:00:00, up to 09:01:00)
    fake_service(["09:00:00", "09:00:10", "09:00:20", "09:01:00", "09:01:10"])
    bar = nalum.nalum_kospi_index("1").iloc[0]

    assert bar["DATETIME"] == at("09:00") and bar["DATE"] == pd.Timestamp("2023-01-02")
    assert bar["SYMBOL"] == "1"
    assert (bar["OPEN"], bar["HIGH"], bar["LOW"], bar["CLOSE"]) == (101.0, 113.0, 91.0, 108.0)
    assert (bar["VOLUME"], bar["AMOUNT"]) == (2 + 3 + 4, 20 + 30 + 40)
    assert (bar["VOLUME_ACC"], bar["AMOUNT_ACC"]) == (10, 100)
    assert (bar["CHG"], bar["CHG_PCT"], bar["CHG_TYPE"]) == (1.5, pytest.approx(0.3), 2)


@pytest.mark.parametrize(
    "times, gap",
    [(["09:00:00", "09:00:30", "09:01:30", "09:02:00"], None),
     (["09:00:00", "09:00:30", "09:03:00"], "09:01")],
    ids=["no gap", "gap"],
)
def test_an_empty_minute_turns_integer_columns_float(fake_service, times, gap):
    fake_service(times)
    bars = nalum.nalum_kospi_index("1")
    integer_type = np.int64 if gap is None else np.float64

    assert bars["VOLUME"].dtype == np.int64 and bars["AMOUNT"].dtype == np.int64
    for column in ("VOLUME_ACC", "AMOUNT_ACC", "CHG_TYPE"):
        assert bars[column].dtype == integer_type
    if gap is not None:
        empty = bars.set_index("DATETIME").loc[at(gap)]
        assert (empty["VOLUME"], empty["AMOUNT"]) == (0, 0)
        assert empty["TIME"] == at(gap).time()
        assert pd.isna(empty["DATE"]) and pd.isna(empty["SYMBOL"])
        assert empty[["OPEN", "HIGH", "LOW", "CLOSE", "VOLUME_ACC", "AMOUNT_ACC", "CHG", "CHG_PCT",
                      "CHG_TYPE"]].isna().all()
