"""Bad or unusual input to the backtests: a clear error, or the same answer as the well-formed run.

Each case here once lost or corrupted data without a word: a read past the rows
of a table, dates read in UTC, casts that wrapped, orders dropped or
reinterpreted, sums past 64 bits.
"""

import datetime

import numpy as np
import pandas as pd
import pytest

from result_tables import result_table
from tulvan.analysis.stock.backtest import portfolio, refem

A, B = "005930", "000660"
DAYS = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06"]
SEOUL = "Asia/Seoul"


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close + 100 * i, 2) for i, day in enumerate(DAYS)]
                                 for code, close in [(A, 60_000), (B, 80_000)]})


def bought(market):
    """One stock's tables after a buy of 2 and a day without an order."""
    df_result, df_position = market.update(A, 2, DAYS[0], init_cash=10**6)
    return market.update(A, 0, DAYS[1], df_result, df_position)


def with_types(df, **types):
    return df.astype(types)


def order_table(dates, orders, **columns):
    return pd.DataFrame({"DATE": dates, **columns, "ORDER": orders})


# ---------------------------------------------------------------- refused, with a clear error


def uint64_orders(big, portfolio_form=False):
    orders = np.array([1, big], dtype="uint64")
    symbols = {"SYMBOL": [A, A]} if portfolio_form else {}
    return order_table(pd.to_datetime(DAYS[:2]), orders, **symbols)


REFUSED = [
    # an order without a date was dropped without a word; one without a quantity misread
    ("order table: a missing date",
     lambda m: m.run(A, order_table(pd.to_datetime([DAYS[0], None, DAYS[2]]), [1, 1, -1]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("order table: a text date the parser makes missing",
     lambda m: m.run(A, order_table([DAYS[0], None], [1, -1]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("portfolio order table: a missing date",
     lambda m: m.port_run(order_table(pd.to_datetime([DAYS[0], None]), [1, 1], SYMBOL=[A, B]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("order table: a missing quantity",
     lambda m: m.run(A, order_table(pd.to_datetime(DAYS[:2]), pd.array([1, None], dtype="Int64")),
                     init_cash=10**6),
     ValueError, "^주문수량이 없는 주문이 존재$"),
    # 2**64 - 1 was read as a sale of 1, 2**63 as -2**63
    ("order table: an unsigned order past 64 signed bits",
     lambda m: m.run(A, uint64_orders(2**64 - 1), init_cash=10**6),
     OverflowError, "^Python int too large to convert to C long$"),
    ("portfolio order table: an unsigned order of 2**63",
     lambda m: m.port_run(uint64_orders(2**63, portfolio_form=True), init_cash=10**6),
     OverflowError, "^Python int too large to convert to C long$"),
    # the caller's column types: a value they cannot hold was wrapped or made missing
    ("a lot of 200 shares in an int8 QTY",
     lambda m: m.update(A, 200, DAYS[2], bought(m)[0], with_types(bought(m)[1], QTY="int8"), allow_loan=True),
     OverflowError, r"^df_position: QTY 열의 값 200 이\(가\) 열 형식 int8 의 범위를 벗어남$"),
    ("a negative cash in a uint64 CASH",
     lambda m: m.update(A, 100, DAYS[2], with_types(bought(m)[0], CASH="uint64"), bought(m)[1], allow_loan=True),
     OverflowError, r"^df_result: CASH 열의 값 -\d+ 이\(가\) 열 형식 uint64 의 범위를 벗어남$"),
    ("a quantity its category QTY does not list",
     lambda m: m.update(A, 5, DAYS[2], bought(m)[0], with_types(bought(m)[1], QTY="category")),
     ValueError, r"^df_position: QTY 열의 값 5 을\(를\) 열 형식 category 로 나타낼 수 없음$"),
    # a day without a date has no calendar day to meet the others on
    ("a portfolio stock table with a missing date",
     lambda m: m.day([], DAYS[2], *missing_stock_date(m)),
     ValueError, "^df_result: DATE 열에 날짜가 없는 행이 존재$"),
    ("interpolation to a missing date",
     lambda m: portfolio.interpolate_df_result(*bought(m), [pd.Timestamp(DAYS[0]), pd.NaT]),
     ValueError, "^날짜를 해석할 수 없음: NaT$"),
    ("the one-day step on a missing date",
     lambda m: refem._backtest_update_stock_daily(pd.NaT, A, 1, 100, *bought(m), 0, False, False, 0.0, 0.0, 0.0, 0,
                                                  m.journal),
     ValueError, "^날짜를 해석할 수 없음: NaT$"),
]


def missing_stock_date(market):
    results, positions = market.day([(B, 1)], DAYS[0], init_cash=10**6)
    stock = results[B].copy()
    stock.loc[0, "DATE"] = pd.NaT
    return {B: stock}, positions


@pytest.mark.parametrize("case, call, error, text", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_with_a_clear_error(market, case, call, error, text):
    with pytest.raises(error, match=text):
        call(market)


def test_a_cast_that_fits_keeps_the_callers_types(market):
    df_result, df_position = bought(market)
    result, position = market.update(A, 3, DAYS[2], with_types(df_result, CASH="int32"),
                                      with_types(df_position, QTY="int8"))
    expected_result, expected_position = market.update(A, 3, DAYS[2], df_result, df_position)
    assert result["CASH"].dtype == "int32" and position["QTY"].dtype == "int8"
    pd.testing.assert_frame_equal(result.astype({"CASH": "int64"}), expected_result)
    pd.testing.assert_frame_equal(position.astype({"QTY": "int64"}), expected_position)


def test_cash_past_32_bits_in_an_int32_column_raises(market):
    df_result, df_position = market.update(A, 0, DAYS[0], init_cash=2**31 - 1)
    assert df_position.empty
    with pytest.raises(OverflowError, match=r"^df_result: CASH 열의 값 2147543747 이\(가\) 열 형식 int32"):
        # a sale of a lot bought at 100, at the close of 60,100
        market.update(A, -1, DAYS[1], with_types(df_result, CASH="int32"), lot(A, DAYS[0], 1, 100))


def lot(symbol, day, qty, price):
    return pd.DataFrame({"DATE": [pd.Timestamp(day)], "SYMBOL": pd.array([symbol], dtype="string"), "QTY": [qty],
                         "TRADE_PRICE": [price], "HIST_VALUE": [qty * price], "FEE": [0], "NOT_DELETE": [True]})


# ---------------------------------------------------------------- the same answer as the well-formed run


def at_half_past_three(dates):
    return dates + datetime.timedelta(hours=15, minutes=30)


def in_seoul(dates):
    return dates.dt.tz_localize(SEOUL)


def in_seoul_at_noon(dates):
    return (dates + datetime.timedelta(hours=12)).dt.tz_localize(SEOUL)


def in_new_york(dates):
    # New York's midnight is Seoul's afternoon: read in UTC, it would be the same day; read by the
    # wall clock of its own zone it is the day it names
    return dates.dt.tz_localize("America/New_York")


def wall_clock_days(dates):
    if getattr(dates.dtype, "tz", None) is not None:
        dates = dates.dt.tz_localize(None)
    return dates.dt.normalize()


def assert_same_but_dates(got, expected):
    pd.testing.assert_frame_equal(got.drop(columns="DATE"), expected.drop(columns="DATE"))
    pd.testing.assert_series_equal(wall_clock_days(got["DATE"]), expected["DATE"])


@pytest.mark.parametrize("restate", [at_half_past_three, in_seoul, in_seoul_at_noon, in_new_york])
def test_a_portfolio_stock_table_is_read_by_calendar_day(market, restate):
    # the stock held on the 2nd, a day without orders on the 3rd; its dates restated, then the 4th
    results, positions = market.day([(B, 10)], DAYS[0], init_cash=10**7)
    results, positions = market.day([], DAYS[1], results, positions)
    expected, expected_positions = market.day([], DAYS[2], {B: results[B]}, positions)
    stock = results[B].copy()
    stock["DATE"] = restate(stock["DATE"])
    got, got_positions = market.day([], DAYS[2], {B: stock}, positions)
    pd.testing.assert_frame_equal(got["TOTAL"], expected["TOTAL"])
    assert_same_but_dates(got[B], expected[B])
    pd.testing.assert_frame_equal(got_positions[B], expected_positions[B])
    # and a new stock's days meet the restated ones: one row per calendar day, in order
    got, _ = market.day([(A, 1)], DAYS[3], {B: stock}, positions)
    assert list(wall_clock_days(got[A]["DATE"])) == list(wall_clock_days(got[B]["DATE"]))
    assert list(got["TOTAL"]["DATE"]) == list(pd.to_datetime([DAYS[0], DAYS[1], DAYS[3]]))


@pytest.mark.parametrize("restate", [in_seoul, in_new_york])
def test_an_aware_run_continues_from_its_own_last_day(market, restate):
    df_result, df_position = bought(market)
    expected = market.update(A, -1, DAYS[3], df_result, df_position)
    aware_result, aware_position = df_result.copy(), df_position.copy()
    aware_result["DATE"] = restate(df_result["DATE"])
    aware_position["DATE"] = restate(df_position["DATE"])
    got = market.update(A, -1, DAYS[3], aware_result, aware_position)
    # the days after the 3rd once more, not the 3rd again, in the caller's zone
    assert got[0]["DATE"].dt.tz == aware_result["DATE"].dt.tz
    assert_same_but_dates(got[0], expected[0])
    assert_same_but_dates(got[1], expected[1])
    with pytest.raises(ValueError, match="^date 값이 과거임$"):
        market.update(A, 1, DAYS[1], aware_result, aware_position)


@pytest.mark.parametrize("form", ["stock", "portfolio"])
def test_an_order_table_in_seoul_time(market, form):
    dates = pd.Series(pd.to_datetime([DAYS[0], DAYS[2], DAYS[4]]))
    symbols = {"SYMBOL": [A, A, A]} if form == "portfolio" else {}
    naive = order_table(dates, [3, -1, -1], **symbols)
    aware = order_table(in_seoul(dates), [3, -1, -1], **symbols)
    if form == "stock":
        pd.testing.assert_frame_equal(market.run(A, aware, init_cash=10**6), market.run(A, naive, init_cash=10**6))
    else:
        got, expected = market.port_run(aware, init_cash=10**6), market.port_run(naive, init_cash=10**6)
        assert list(got) == list(expected) == [A, "TOTAL"]
        for key in expected:
            pd.testing.assert_frame_equal(got[key], expected[key])


@pytest.mark.parametrize("date_dt", [pd.Timestamp(DAYS[2], tz=SEOUL), pd.Timestamp(DAYS[2] + " 23:00", tz=SEOUL),
                                     pd.Timestamp(DAYS[2] + " 15:30"), datetime.datetime(2023, 1, 4, 9)])
def test_the_one_day_step_writes_the_calendar_day_it_is_given(market, date_dt):
    def step(date):
        return refem._backtest_update_stock_daily(date, A, 1, 60_200, *bought(market), 0, False, False, 0.0, 0.0,
                                                  0.0, 0, market.journal)

    expected = step(datetime.date(2023, 1, 4))
    got = step(date_dt)
    pd.testing.assert_frame_equal(got[0], expected[0])
    pd.testing.assert_frame_equal(got[1], expected[1])
    assert got[0]["DATE"].iloc[-1] == pd.Timestamp(DAYS[2])


def test_an_order_function_may_answer_with_a_generator(market):
    def answers(date):
        return [(A, 2), (B, 1)] if date == datetime.date(2023, 1, 3) else [(B, -1)] if date.day == 5 else []

    def as_list(date, dict_df_result, dict_df_position, logger):
        return answers(date)

    def as_generator(date, dict_df_result, dict_df_position, logger):
        return (pair for pair in answers(date))

    expected = market.port_run(as_list, DAYS[0], DAYS[-1], init_cash=10**6)
    got = market.port_run(as_generator, DAYS[0], DAYS[-1], init_cash=10**6)
    assert list(got) == list(expected) == [A, B, "TOTAL"]
    for key in expected:
        pd.testing.assert_frame_equal(got[key], expected[key])


# ---------------------------------------------------------------- statistics past 64 bits

BIG = 2**62


@pytest.mark.parametrize(
    "columns",
    [
        dict(FEE=[BIG, BIG]),                                  # a sum
        dict(FEE=[BIG, 0], TRADE_TAX=[BIG, 0]),                # TOTAL_COST, the sum of the sums
        dict(CASH=[BIG, BIG], CASHFLOW=[-BIG, 0]),             # INIT_CASH
        dict(TOTAL_VALUE=[BIG, BIG], PROFIT=[-BIG, 0]),        # START_VALUE
        dict(HIGHWATERMARK=[BIG, BIG], TOTAL_VALUE=[-BIG, -BIG]),  # the drawdown
        dict(HIGHWATERMARK=[-2 * BIG]),                        # the largest drawdown, negated
        dict(PRICE=[-BIG, BIG]),                               # the benchmark's difference
        dict(QTY=[-1, -1], REAL_PROFIT=[BIG, BIG]),            # the winning trades' sum
    ],
)
def test_statistics_past_64_bits_raise(columns):
    rows = len(next(iter(columns.values())))
    df = result_table(DAYS[:rows], **{name: np.array(values, dtype="int64") for name, values in columns.items()})
    with pytest.raises(OverflowError, match="^Python int too large to convert to C long$"):
        refem.backtest_stats_stock_daily(df)
