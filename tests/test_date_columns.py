"""A table's dates as the backtests read them: as the table library reads them, without a warning filter of
their own (the process's filters are every thread's), numbers refused, and an interrupt let through.

Texts with different offsets were read by pandas under `warnings.catch_warnings` (its warning on mixed zones
made an error, and the dates then read one by one). Run from several threads at once, that left the error
filter in `warnings.filters` for the rest of the process; an interrupt during the reading one by one became
the order table's ValueError; a column of integers was read as nanoseconds since 1970.
"""

import _thread
import datetime
import gc
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from backtest_doubles import SEOUL, as_stamps, texts_at
from native_probes import load_probe
from tulvan.analysis.stock.backtest.portfolio import interpolate_df_result

A, B = "005930", "000660"
DAYS = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06"]
MIXED_ZONES = "In a future version of pandas, parsing datetimes with mixed time zones"
UNREADABLE = "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"
dates_probe = load_probe("dates_probe")


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close + 100 * i, 2) for i, day in enumerate(DAYS)]
                                 for code, close in [(A, 60_000), (B, 80_000)]})


def order_table(dates, orders, **columns):
    return pd.DataFrame({"DATE": dates, **columns, "ORDER": orders})


def single_stock(market, dates):
    return market.run(A, order_table(dates, [3, -1, -1]), init_cash=10**6, return_position=True)


def portfolio(market, dates):
    results, positions = market.port_run(order_table(dates, [3, -1, -1], SYMBOL=[A, B, A]), init_cash=10**6,
                                         return_position=True)
    return [*results.values(), *positions.values()]


RUNS = [single_stock, portfolio]
ORDER_DAYS = pd.Series(pd.to_datetime([DAYS[0], DAYS[2], DAYS[4]]))


# ---------------------------------------------------------------- the table library's reading, no filter

def as_date_text(value):
    if not isinstance(value, str):
        return value
    text = value.strip()
    if text[-2:-1].isdigit() and text.endswith("z"):
        text = text[:-1] + "Z"
    return text


def read_with_a_filter(column):
    """The reading the backtests made under a warning filter (the oracle, single-threaded here): pandas' own,
    on the exchange's wall clock, its warning on mixed zones taken as the failure it announces; then, where it
    failed and some date is aware, the dates one by one."""
    texts = pd.Series([as_date_text(value) for value in column], dtype=object)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            warnings.filterwarnings("error", MIXED_ZONES, FutureWarning)
            dates = pd.DatetimeIndex(pd.to_datetime(texts))
        return dates if dates.tz is None else dates.tz_convert(SEOUL).tz_localize(None)
    except Exception as unread:
        stamps, aware = [], False
        for value in texts:
            try:
                stamp = pd.Timestamp(value)
            except Exception:
                raise unread from None
            if stamp is not pd.NaT and stamp.tz is not None:
                stamp, aware = stamp.tz_convert(SEOUL).tz_localize(None), True
            stamps.append(stamp)
        if not aware:
            raise unread from None
        return pd.DatetimeIndex(stamps, dtype="datetime64[ns]")


def outcome(read, column):
    try:
        return list(read(column).asi8)
    except Exception as error:
        return type(error), str(error)


days = st.dates(datetime.date(1990, 1, 1), datetime.date(2030, 12, 31))
text_forms = st.sampled_from(["%Y-%m-%d", "%Y%m%d", "%Y/%m/%d", "%Y.%m.%d", "%d/%m/%Y", "%B %d, %Y"])
offsets = st.sampled_from(["Z", "z", "+00:00", "+09:00", "-10:00", "+0530", "+09", " +09:00"])


@st.composite
def date_texts(draw, form=text_forms, offset=st.none() | offsets):
    text = draw(days).strftime(draw(form))
    time = draw(st.none() | st.times())
    if time is not None:
        text += draw(st.sampled_from("T ")) + time.isoformat() + (draw(offset) or "")
    return draw(st.sampled_from(["{}", " {} "])).format(text)


@st.composite
def texts_of_one_form(draw):
    """The common order table: every date a text of one form and one offset, or none."""
    form, offset = draw(text_forms), draw(st.none() | offsets)
    return draw(st.lists(date_texts(st.just(form), st.just(offset)), min_size=1, max_size=5))


stamps = st.builds(lambda day, zone: pd.Timestamp(day).tz_localize("UTC").tz_convert(zone) if zone
                   else pd.Timestamp(day),
                   days, st.sampled_from([None, "UTC", SEOUL, "America/New_York"]))
# numbers beside dates in several zones are refused rather than handed to pandas (see below)
others = st.sampled_from([None, np.nan, pd.NaT, True, "xyz", "", "nan", "2023-99-01",
                          "2023-01-03 00:00 UTC"]) | days | days.map(np.datetime64)
columns = texts_of_one_form() | st.lists(st.one_of(date_texts(), date_texts(), stamps, others), min_size=1,
                                         max_size=6)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(columns)
def test_dates_read_as_the_table_library_reads_them_without_a_filter(values):
    column = pd.Series(values, dtype=object)
    expected = outcome(read_with_a_filter, column)
    filters = list(warnings.filters)
    with warnings.catch_warnings(record=True) as shown:
        warnings.simplefilter("always")
        got = outcome(dates_probe.exchange_dates, column)
    assert got == expected
    assert [str(warning.message) for warning in shown if MIXED_ZONES in str(warning.message)] == []
    assert warnings.filters == filters


# pandas' own catch_warnings (around np.dtype, its "always" for DeprecationWarning) races between threads too, and
# may move that one entry to the front or drop it: it is left out of the comparison
PANDAS_OWN_FILTER = ("always", None, DeprecationWarning, None, 0)


def filters_but_pandas_own():
    return [entry for entry in warnings.filters if entry != PANDAS_OWN_FILTER]


def test_no_warning_filter_is_left_behind_by_runs_in_threads(market):
    # plain texts and texts of mixed offsets, run at once from 8 threads, each twice over
    tables = [ORDER_DAYS.dt.strftime("%Y%m%d"), texts_at("Z", "-10:00", None)(ORDER_DAYS),
              as_stamps(texts_at("+09:00", "Z"))(ORDER_DAYS)]
    expected = [run(market, dates) for run in RUNS for dates in tables]
    filters = filters_but_pandas_own()
    got, failures = [], []
    start = threading.Barrier(8)

    def runs():
        start.wait()
        try:
            for _ in range(2):
                got.append([run(market, dates) for run in RUNS for dates in tables])
        except BaseException as error:  # noqa: BLE001 - an interrupt too: the test asserts none came
            failures.append(error)

    threads = [threading.Thread(target=runs) for _ in range(8)]
    # the threads take turns often, as they would on a busy machine
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert failures == []
    assert filters_but_pandas_own() == filters
    for tables_got in got:
        for got_table, expected_table in zip(tables_got, expected, strict=True):
            for got_frame, expected_frame in zip(got_table, expected_table, strict=True):
                pd.testing.assert_frame_equal(got_frame, expected_frame)


@pytest.mark.parametrize("action", ["always", "error"])
@pytest.mark.parametrize("run", RUNS)
def test_the_callers_filters_see_no_warning_of_the_reading(market, run, action):
    # a caller who shows every warning sees none of pandas' on mixed zones; one who raises on every warning runs
    dates = texts_at("Z", "-10:00", None, "+05:30")(ORDER_DAYS)
    expected = run(market, ORDER_DAYS)
    with warnings.catch_warnings(record=True) as shown:
        warnings.simplefilter(action)
        got = run(market, dates)
    assert [str(warning.message) for warning in shown] == []
    for got_frame, expected_frame in zip(got, expected, strict=True):
        pd.testing.assert_frame_equal(got_frame, expected_frame)


@pytest.mark.parametrize("dates, value, held_as", [
    (["2023-01-02T20:00:00Z", "2023-01-04T10:00:00+09:00", 20230105], 20230105, "int"),
    ([pd.Timestamp("2023-01-03", tz=SEOUL), "2023-01-04", 1.5], 1.5, "float"),
])
def test_numbers_beside_dates_in_several_zones_are_no_dates(market, dates, value, held_as):
    # pandas would read the number as nanoseconds since 1970 and warn of the zones (the interpolation raised
    # that warning as its error): refused before pandas is asked
    df_result, df_position = market.update(A, 2, DAYS[0], init_cash=10**6)
    filters = list(warnings.filters)
    with warnings.catch_warnings(record=True) as shown:
        warnings.simplefilter("always")
        with pytest.raises(ValueError) as by_the_table:
            market.run(A, order_table(dates, [1, 0, -1]), init_cash=10**6)
        with pytest.raises(ValueError) as by_the_interpolation:
            interpolate_df_result(df_result, df_position, dates)
    assert str(by_the_table.value) == refused_number(value, held_as)
    assert str(by_the_interpolation.value) == refused_number(value, held_as, "dates")
    assert [str(warning.message) for warning in shown] == []
    assert warnings.filters == filters


# ---------------------------------------------------------------- an interrupt goes through


@pytest.mark.parametrize("raised, expected", [
    (KeyboardInterrupt(), KeyboardInterrupt),
    (SystemExit(2), SystemExit),
    # a date's own failure is the order table's value error
    (ValueError("unreadable"), ValueError),
])
@pytest.mark.parametrize("run", RUNS)
def test_an_interrupt_while_dates_are_read_one_by_one_goes_through(market, monkeypatch, run, raised, expected):
    dates = texts_at("Z", "-10:00", None)(ORDER_DAYS)
    last = dates.iloc[-1]
    timestamp = pd.Timestamp

    def reading(value, *args, **kwargs):
        # Ctrl-C as the last date is read by itself
        if isinstance(value, str) and value == last:
            raise raised
        return timestamp(value, *args, **kwargs)

    monkeypatch.setattr(pd, "Timestamp", reading)
    with pytest.raises(expected) as caught:
        run(market, dates)
    if expected is ValueError:
        assert str(caught.value) == UNREADABLE
    else:
        assert caught.value is raised


def test_ctrl_c_from_another_thread_stops_a_long_reading_at_once():
    # reading a date runs no Python code: the reading let no other thread in, nor raised Ctrl-C, till its end
    days = pd.Series(pd.bdate_range("1990-01-01", periods=25_000)).dt.strftime("%Y-%m-%dT05:00:00")
    dates = days + pd.Series(["Z", "-10:00", "", "+05:30"] * (len(days) // 4))
    started = time.perf_counter()
    dates_probe.exchange_dates(dates)
    whole = time.perf_counter() - started
    ctrl_c = threading.Timer(0.01, _thread.interrupt_main)
    # Python loses an interrupt raised in a collector's callback (hypothesis keeps one): none is collected
    gc.disable()
    try:
        started = time.perf_counter()
        ctrl_c.start()
        with pytest.raises(KeyboardInterrupt):
            dates_probe.exchange_dates(dates)
        stopped = time.perf_counter()
    finally:
        gc.enable()
        ctrl_c.join()
    assert stopped - started < whole / 3


def test_an_interrupt_while_a_quantity_is_read_goes_through(market):
    class Interrupted:
        """A quantity of a buy whose whole number is asked as Ctrl-C comes."""

        def __gt__(self, other):
            return True

        def __lt__(self, other):
            return False

        def __int__(self):
            raise KeyboardInterrupt

    def order(date, dict_df_result, dict_df_position, logger):
        return [(A, Interrupted())]

    with pytest.raises(KeyboardInterrupt):
        market.port_run(order, DAYS[0], DAYS[1], init_cash=10**6)


# ---------------------------------------------------------------- numbers are no dates


def refused_number(value, held_as, column="DATE"):
    return (f'날짜를 해석할 수 없음: {column} 열의 값 {value} ({held_as}); 문자열("YYYYMMDD", "YYYY-MM-DD") 또는 '
            "datetime64[ns] 이어야 함")


def objects_of(date_of):
    """Dates restated one by one in an object column: 2023-01-02 as date_of(the day as a time stamp)."""
    def restate(dates):
        return pd.Series([date_of(day) for day in dates], index=dates.index, dtype=object)
    return restate


def numbers_of(kind):
    """Dates restated as numbers of `kind` in an object column: 2023-01-02 as kind(20230102)."""
    return objects_of(lambda day: kind(int(day.strftime("%Y%m%d"))))


def with_dates(df, restate):
    return df.assign(DATE=restate(df["DATE"]))


def held(market):
    """One stock's tables after a buy of 2 and a day without an order."""
    return list(market.update(A, 0, DAYS[1], *market.update(A, 2, DAYS[0], init_cash=10**6)))


def updated(table):
    """An update handed one stock's tables, its `table` (0 the result, 1 the positions) dated anew."""
    def update(market, restate):
        tables = held(market)
        tables[table] = with_dates(tables[table], restate)
        return market.update(A, 1, DAYS[2], *tables)
    return update


def portfolio_day(table):
    """A portfolio day handed dictionaries whose `table` of the stock held (0 results, 1 positions) is dated anew."""
    def day(market, restate):
        dictionaries = market.day([], DAYS[1], *market.day([(A, 2)], DAYS[0], init_cash=10**6))
        dictionaries[table][A] = with_dates(dictionaries[table][A], restate)
        return market.day([(A, 1)], DAYS[2], *dictionaries)
    return day


def priced(run):
    """`run` with the prices daily_stock answers dated anew (a cache in front of it may store them so)."""
    def with_prices(market, restate):
        prices = market.prices
        market.prices = lambda *request: with_dates(prices(*request), restate)
        return run(market)
    return with_prices


# every table a run reads dates from: (the column the refusal names, the run given dates restated)
DATED_TABLES = {
    "one stock: order table": ("DATE", lambda m, restate: m.run(A, order_table(restate(ORDER_DAYS), [3, -1, -1]),
                                                                 init_cash=10**6)),
    "portfolio: order table": ("DATE", lambda m, restate: m.port_run(
        order_table(restate(ORDER_DAYS), [3, -1, -1], SYMBOL=[A, B, A]), DAYS[0], DAYS[4], init_cash=10**6)),
    "one stock: result table": ("DATE", updated(0)),
    "one stock: position table": ("DATE", updated(1)),
    "portfolio: result table": ("DATE", portfolio_day(0)),
    "portfolio: position table": ("DATE", portfolio_day(1)),
    "one stock: price table": ("DATE", priced(lambda m: m.run(A, order_table(ORDER_DAYS, [3, -1, -1]),
                                                               init_cash=10**6))),
    "portfolio: price table": ("DATE", priced(lambda m: m.port_run(order_table(ORDER_DAYS, [3, -1, -1],
                                                                                SYMBOL=[A, B, A]),
                                                                    init_cash=10**6))),
    "portfolio: interpolation": ("dates", lambda m, restate: interpolate_df_result(*held(m),
                                                                                   list(restate(ORDER_DAYS)))),
}


@pytest.mark.parametrize("run, text", [
    # 20230102 was read as 1970-01-01 00:00:00.020230102: twice "중복된 날짜가 존재 1970-01-01", once an order
    # dropped as outside the period, a portfolio's every order dropped without a word
    (lambda m: m.run(A, order_table(np.array([20230102, 20230104]), [1, -1]), init_cash=10**6),
     refused_number(20230102, "int64")),
    (lambda m: m.run(A, order_table(np.array([20230102], dtype="uint32"), [1]), "20230102", "20230104",
                     init_cash=10**6),
     refused_number(20230102, "uint32")),
    (lambda m: m.port_run(order_table(pd.array([20230102, None], dtype="Int64"), [1, 1], SYMBOL=[A, B]),
                          "20230102", "20230104", init_cash=10**6),
     refused_number(20230102, "Int64")),
    # a column read from a file with a blank cell
    (lambda m: m.port_run(order_table([20230102.0, np.nan], [1, 1], SYMBOL=[A, B]), "20230102", "20230104",
                          init_cash=10**6),
     refused_number(20230102.0, "float64")),
    # a result table handed back to an update
    (lambda m: updated(0)(m, lambda dates: dates.dt.strftime("%Y%m%d").astype("int64")),
     refused_number(20230102, "int64")),
])
def test_a_date_column_of_numbers_is_refused(market, run, text):
    with pytest.raises(ValueError) as raised:
        run(market)
    assert str(raised.value) == text


# A number in an object column (a table built from records, or read with dtype=object) was read as nanoseconds
# since 1970 as an int64 column's was, and is refused as it is: a portfolio's every order was dropped without a
# word, a result table's day simulated twice, a lot dated 1970.

# a number as an object column holds it, and as the refusal names it: by its own type
OBJECT_NUMBERS = [
    pytest.param(int, "20230102", "int", id="int"),
    pytest.param(np.int64, "20230102", "int64", id="np.int64"),
    pytest.param(np.int32, "20230102", "int32", id="np.int32"),
    pytest.param(float, "20230102.0", "float", id="float"),
    pytest.param(np.float64, "20230102.0", "float64", id="np.float64"),
    pytest.param(np.float32, "20230102.0", "float32", id="np.float32"),
]


@pytest.mark.parametrize("kind, value, held_as", OBJECT_NUMBERS)
@pytest.mark.parametrize("table", DATED_TABLES)
def test_numbers_in_an_object_date_column_are_refused(market, table, kind, value, held_as):
    column, run = DATED_TABLES[table]
    with pytest.raises(ValueError) as raised:
        run(market, numbers_of(kind))
    assert str(raised.value) == refused_number(value, held_as, column)


def texts_and_numbers(*forms):
    """Dates restated in turn as a text of each form given, or as an int where the form is None."""
    def restate(dates):
        return pd.Series([int(day.strftime("%Y%m%d")) if form is None else day.strftime(form)
                          for day, form in zip(dates, forms * len(dates))], index=dates.index, dtype=object)
    return restate


@pytest.mark.parametrize("restate, value", [
    # pandas read the number as the day it names, by the format of the texts before it
    pytest.param(texts_and_numbers("%Y%m%d", None), 20230104, id="after texts"),
    # as nanoseconds, no text before it: the order dropped without a word
    pytest.param(texts_and_numbers(None, "%Y%m%d"), 20230102, id="before texts"),
    # as a text of the wrong form: the column unreadable
    pytest.param(texts_and_numbers("%Y-%m-%d", None), 20230104, id="after texts of another form"),
])
@pytest.mark.parametrize("table", ["one stock: order table", "portfolio: order table", "portfolio: interpolation"])
def test_a_column_mixing_texts_and_numbers_refuses_the_numbers(market, table, restate, value):
    # a number is no text, wherever it stands: refused as a column of them is
    column, run = DATED_TABLES[table]
    with pytest.raises(ValueError) as raised:
        run(market, restate)
    assert str(raised.value) == refused_number(value, "int", column)


def test_a_number_in_a_table_of_object_rows_is_refused(market):
    # a table made from a 2-D array of objects holds each column strided through its rows
    df = pd.DataFrame(np.array([["20230102", A], [20230104, B]], dtype=object), columns=["DATE", "SYMBOL"])
    with pytest.raises(ValueError) as raised:
        market.port_run(df.assign(ORDER=[1, 1]), DAYS[0], DAYS[4], init_cash=10**6)
    assert str(raised.value) == refused_number(20230104, "int")


def second_as(value):
    """Dates as "%Y%m%d" texts in an object column, the second one `value`."""
    return objects_of(lambda day: value if day == ORDER_DAYS[1] else day.strftime("%Y%m%d"))


@pytest.mark.parametrize("restate, refused", [
    # dates of every kind: the days they name
    pytest.param(objects_of(lambda day: day.date()), None, id="datetime.date"),
    pytest.param(objects_of(lambda day: day.to_pydatetime()), None, id="datetime.datetime"),
    pytest.param(objects_of(lambda day: day), None, id="pd.Timestamp"),
    pytest.param(objects_of(lambda day: np.datetime64(day.date())), None, id="np.datetime64"),
    pytest.param(lambda dates: dates.dt.strftime("%Y%m%d").astype("string"), None, id="texts of string dtype"),
    # missing dates, NaN included, whatever type holds it
    *[pytest.param(second_as(missing), "날짜가 없는 주문이 존재", id=f"missing {missing!r}")
      for missing in [None, float("nan"), np.float64("nan"), np.float32("nan"), pd.NaT, pd.NA]],
    # neither a date nor a number for pandas
    pytest.param(second_as(True), UNREADABLE, id="bool"),
    pytest.param(second_as(np.timedelta64(1, "D")), UNREADABLE, id="np.timedelta64"),
])
@pytest.mark.parametrize("run", RUNS)
def test_dates_and_missing_values_in_an_object_column_are_no_numbers(market, run, restate, refused):
    if refused is None:
        for got, expected in zip(run(market, restate(ORDER_DAYS)), run(market, ORDER_DAYS), strict=True):
            pd.testing.assert_frame_equal(got, expected)
        return
    with pytest.raises(ValueError) as raised:
        run(market, restate(ORDER_DAYS))
    assert str(raised.value) == refused
