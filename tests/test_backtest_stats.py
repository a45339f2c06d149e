"""Statistics of backtest result tables, checked against values worked out by hand."""

import inspect
import math
import statistics
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import tulvan as tl
from result_tables import RESULT_COLUMNS, result_table, total_table, two_trades_table
from tulvan.analysis.stock.backtest.refem import backtest_stats_stock_daily

SQRT_252 = 15.874507866387544
TS = pd.Timestamp

KEYS = [
    "START_DATE", "END_DATE", "DAYS", "START_PRICE", "END_PRICE", "BENCHMARK_RETURN", "INIT_CASH", "START_VALUE",
    "END_VALUE", "MAX_VALUE", "MAX_VALUE_DATE", "MIN_VALUE", "MIN_VALUE_DATE", "PROFIT", "TOTAL_RETURN",
    "ANNUALIZED_RETURN", "VOLATILITY", "SHARPE_RATIO", "TOTAL_FEE", "TOTAL_TRADE_TAX", "TOTAL_SLIPPAGE", "TOTAL_COST",
    "WINNING_TRADE_COUNT", "LOSING_TRADE_COUNT", "WIN_RATE", "WINNING_PL_SUM", "LOSING_PL_SUM", "WINNING_PL_AVG",
    "LOSING_PL_AVG", "MAXDRAWDOWN", "MAXDRAWDOWN_DATE",
]
TRADE_KEYS = KEYS[22:29]
TOTAL_KEYS = [key for key in KEYS if key not in TRADE_KEYS]


def annualized_stdev(values):
    """The oracle for VOLATILITY: returns of listed values, by the standard library."""
    returns = [b / a - 1 for a, b in zip(values, values[1:])]
    return statistics.stdev(returns) * SQRT_252


def assert_stats(stats, expected):
    for key, value in expected.items():
        actual = stats[key]
        if isinstance(value, float) and math.isnan(value):
            assert isinstance(actual, float) and math.isnan(actual), key
        elif isinstance(value, float):
            assert actual == pytest.approx(value, rel=1e-12), key
        else:
            assert actual == value, key


def test_a_winning_and_a_losing_trade():
    stats = backtest_stats_stock_daily(two_trades_table())
    assert list(stats.index) == KEYS
    assert stats.dtype == object
    total_return = -2051 / 1_000_000
    annualized = total_return * 252 / 6
    volatility = annualized_stdev([999424, 1024424, 1048480, 1008480, 997949, 997949])
    assert_stats(stats, {
        "START_DATE": TS("2023-01-02"), "END_DATE": TS("2023-01-09"), "DAYS": 6,
        "START_PRICE": 10000, "END_PRICE": 9000, "BENCHMARK_RETURN": -0.1,
        "INIT_CASH": 1_000_000, "START_VALUE": 1_000_000, "END_VALUE": 997949,
        "MAX_VALUE": 1048480, "MAX_VALUE_DATE": TS("2023-01-04"),
        # the lowest value holds on the last two days: the first of them is named
        "MIN_VALUE": 997949, "MIN_VALUE_DATE": TS("2023-01-06"),
        "PROFIT": -2051, "TOTAL_RETURN": total_return, "ANNUALIZED_RETURN": annualized,
        "VOLATILITY": volatility, "SHARPE_RATIO": annualized / volatility,
        "TOTAL_FEE": 151, "TOTAL_TRADE_TAX": 900, "TOTAL_SLIPPAGE": 1000, "TOTAL_COST": 2051,
        # the buy day's negative realised profit (its fee) is not a trade
        "WINNING_TRADE_COUNT": 1, "LOSING_TRADE_COUNT": 1, "WIN_RATE": 0.5,
        "WINNING_PL_SUM": 28756, "LOSING_PL_SUM": -30731, "WINNING_PL_AVG": 28756.0, "LOSING_PL_AVG": -30731.0,
        "MAXDRAWDOWN": -50531, "MAXDRAWDOWN_DATE": TS("2023-01-06"),
    })


def test_kinds_of_values():
    stats = backtest_stats_stock_daily(two_trades_table())
    assert isinstance(stats["START_DATE"], pd.Timestamp)
    assert type(stats["DAYS"]) is int and type(stats["WINNING_TRADE_COUNT"]) is int
    for key in ["START_PRICE", "INIT_CASH", "PROFIT", "TOTAL_COST", "WINNING_PL_SUM", "MAXDRAWDOWN"]:
        assert isinstance(stats[key], np.int64), key
    for key in ["BENCHMARK_RETURN", "TOTAL_RETURN", "VOLATILITY", "WIN_RATE", "LOSING_PL_AVG"]:
        assert isinstance(stats[key], float), key


def test_no_trades():
    df = result_table(
        ["2023-02-01", "2023-02-02", "2023-02-03"], PRICE=[500, 520, 510],
        CASH=[500000] * 3, TOTAL_VALUE=[500000] * 3, HIGHWATERMARK=[500000] * 3,
    )
    stats = backtest_stats_stock_daily(df)
    assert_stats(stats, {
        "INIT_CASH": 500000, "PROFIT": 0, "TOTAL_RETURN": 0.0, "ANNUALIZED_RETURN": 0.0,
        # a constant value: no spread, and 0 / 0 for the Sharpe ratio
        "VOLATILITY": 0.0, "SHARPE_RATIO": math.nan, "TOTAL_COST": 0,
        "WINNING_TRADE_COUNT": 0, "LOSING_TRADE_COUNT": 0, "WINNING_PL_SUM": 0, "LOSING_PL_SUM": 0,
        "WINNING_PL_AVG": math.nan, "LOSING_PL_AVG": math.nan,
        "MAXDRAWDOWN": 0, "MAXDRAWDOWN_DATE": TS("2023-02-01"),
    })
    assert type(stats["WIN_RATE"]) is int and stats["WIN_RATE"] == 0


def test_one_row_that_ends_above_the_initial_cash():
    # a sell on the only day: the high-water mark stays at the initial cash
    df = result_table(
        ["2023-05-02"], PRICE=[20000], ORDER=[-10], QTY=[-10], TRADE_PRICE=[20000], CASHFLOW=[200000],
        CASH=[1200000], TOTAL_VALUE=[1200000], REAL_PROFIT=[50000], PROFIT=[200000], HIGHWATERMARK=[1000000],
    )
    stats = backtest_stats_stock_daily(df)
    day = TS("2023-05-02")
    assert_stats(stats, {
        "START_DATE": day, "END_DATE": day, "DAYS": 1, "START_PRICE": 20000, "END_PRICE": 20000,
        "BENCHMARK_RETURN": 0.0, "INIT_CASH": 1_000_000, "START_VALUE": 1_000_000,
        "MAX_VALUE_DATE": day, "MIN_VALUE_DATE": day, "TOTAL_RETURN": 0.2, "ANNUALIZED_RETURN": 0.2 * 252,
        "VOLATILITY": math.nan, "SHARPE_RATIO": math.nan, "WIN_RATE": 1.0,
        "MAXDRAWDOWN": 200000, "MAXDRAWDOWN_DATE": day,
    })


def test_total_table():
    stats = backtest_stats_stock_daily(total_table())
    assert list(stats.index) == TOTAL_KEYS
    volatility = annualized_stdev([1999000, 2030000, 2010000])
    assert_stats(stats, {
        "START_PRICE": 0,
        "BENCHMARK_RETURN": math.nan,  # 0 / 0: a summed table has no price
        "INIT_CASH": 2_000_000, "START_VALUE": 2_000_000, "END_VALUE": 2010000, "PROFIT": 10000,
        "TOTAL_RETURN": 0.005, "VOLATILITY": volatility, "SHARPE_RATIO": 0.005 * 252 / 3 / volatility,
        "TOTAL_FEE": 1000, "TOTAL_COST": 1000, "MAXDRAWDOWN": -20000, "MAXDRAWDOWN_DATE": TS("2023-03-06"),
    })


@pytest.mark.parametrize("symbol", ["total", "TOTAL ", " TOTAL", "TOTAL_"])
def test_only_the_exact_total_symbol_drops_the_trade_keys(symbol):
    assert list(backtest_stats_stock_daily(total_table(symbol)).index) == KEYS


@pytest.mark.parametrize(
    "cashflow, profit, total_return",
    [
        # no cash of its own (a stock of a portfolio): measured against the largest one-day outflow
        ([-100000, 0, -150000, 260000], 10000, 10000 / 150000),
        ([-100000, 0, 0, 0], -5000, -5000 / 100000),
        # nothing ever went out: nothing to measure against
        ([0, 0, 0, 0], 0, math.nan),
        ([0, 30000, 0, 0], 30000, math.nan),
    ],
)
def test_return_of_a_table_without_initial_cash(cashflow, profit, total_return):
    cash = np.cumsum(cashflow)
    df = result_table(
        ["2023-06-01", "2023-06-02", "2023-06-05", "2023-06-07"], CASHFLOW=cashflow, CASH=cash,
        PROFIT=[0, 0, 0, profit],
    )
    stats = backtest_stats_stock_daily(df)
    assert stats["INIT_CASH"] == 0
    assert_stats(stats, {"TOTAL_RETURN": total_return, "ANNUALIZED_RETURN": total_return * 252 / 4})


@pytest.mark.parametrize(
    "values, kept",
    [
        # into 0 is a return of -1 and counts; out of 0 is infinite and 0 to 0 undefined: both left out
        ([100, 0, 0, 50, 60], [-1.0, 0.2]),
        ([200, 100, 100, 150], [-0.5, 0.0, 0.5]),
        ([100, 100], None),  # one return only: no sample deviation
        ([0, 0, 0], None),
    ],
)
def test_volatility_of_the_daily_returns(values, kept):
    dates = pd.bdate_range("2023-07-03", periods=len(values))
    stats = backtest_stats_stock_daily(result_table(dates, TOTAL_VALUE=values, HIGHWATERMARK=values))
    expected = statistics.stdev(kept) * SQRT_252 if kept else math.nan
    assert_stats(stats, {"VOLATILITY": expected})


@pytest.mark.parametrize(
    "real_profit, counts, sums, win_rate",
    [
        ([500, 0, -300], (1, 2), (500, -300), 1 / 3),  # a sell that breaks even counts as losing
        ([0, 0, 0], (0, 3), (0, 0), 0.0),
        ([10, 20, 30], (3, 0), (60, 0), 1.0),
    ],
)
def test_sells_split_into_winning_and_losing(real_profit, counts, sums, win_rate):
    df = result_table(
        ["2023-08-01", "2023-08-02", "2023-08-03", "2023-08-04"], QTY=[3, -1, -1, -1],
        REAL_PROFIT=[-7] + real_profit,
    )
    stats = backtest_stats_stock_daily(df)
    assert (stats["WINNING_TRADE_COUNT"], stats["LOSING_TRADE_COUNT"]) == counts
    assert (stats["WINNING_PL_SUM"], stats["LOSING_PL_SUM"]) == sums
    assert stats["WIN_RATE"] == pytest.approx(win_rate)


@pytest.mark.parametrize("days_in_year", [252, 1, 0, 365])
def test_days_in_year_scales_the_annual_figures(days_in_year):
    df = result_table(
        ["2023-09-01", "2023-09-04", "2023-09-05"], CASH=[100, 100, 100], TOTAL_VALUE=[100, 110, 99],
        PROFIT=[0, 10, 60],
    )
    stats = backtest_stats_stock_daily(df, days_in_year)
    annualized = 0.6 * days_in_year / 3
    volatility = statistics.stdev([0.1, 99 / 110 - 1]) * math.sqrt(days_in_year)
    assert_stats(stats, {
        "TOTAL_RETURN": 0.6,
        "ANNUALIZED_RETURN": annualized,
        "VOLATILITY": volatility,
        # 0 days in a year: both annual figures are 0.0 and their quotient undefined
        "SHARPE_RATIO": annualized / volatility if days_in_year else math.nan,
    })


@pytest.mark.parametrize(
    "index, start, end, profit",
    [
        # the start and end figures read the rows labelled 0 and N - 1 ...
        (pd.RangeIndex(3), "2023-10-02", "2023-10-04", 30),
        (pd.Index([2, 1, 0]), "2023-10-04", "2023-10-02", 10),
        (pd.Index([1, 0, 2]), "2023-10-03", "2023-10-04", 30),
        # ... except on an index of no numbers, where pandas reads positions
        (pd.DatetimeIndex(["2023-10-02", "2023-10-03", "2023-10-04"]), "2023-10-02", "2023-10-04", 30),
        (pd.Index(["a", "b", "c"]), "2023-10-02", "2023-10-04", 30),
    ],
)
def test_start_and_end_rows_by_label(index, start, end, profit):
    df = result_table(
        ["2023-10-02", "2023-10-03", "2023-10-04"], PRICE=[100, 200, 400], TOTAL_VALUE=[1010, 1020, 1030],
        PROFIT=[10, 20, 30], CASH=[1000, 1000, 1000],
    ).set_axis(index)
    stats = backtest_stats_stock_daily(df)
    assert (stats["START_DATE"], stats["END_DATE"], stats["PROFIT"]) == (TS(start), TS(end), profit)
    prices = {"2023-10-02": 100, "2023-10-03": 200, "2023-10-04": 400}
    assert (stats["START_PRICE"], stats["END_PRICE"]) == (prices[start], prices[end])
    # START_VALUE and END_VALUE always read the first and the last row
    assert (stats["START_VALUE"], stats["END_VALUE"]) == (1000, 1030)


@pytest.mark.parametrize(
    "index, error, message",
    [
        (pd.Index([1, 2, 3]), KeyError, "0"),
        (pd.Index([0, 1, 5]), KeyError, "2"),
        (pd.Index([0, 0, 2]), ValueError, "df_result: 행 레이블 0 중복"),
    ],
)
def test_labels_that_name_no_single_row(index, error, message):
    df = result_table(["2023-10-02", "2023-10-03", "2023-10-04"]).set_axis(index)
    with pytest.raises(error, match=message):
        backtest_stats_stock_daily(df)


def test_reals_in_the_columns_give_the_same_figures_as_reals():
    whole = backtest_stats_stock_daily(two_trades_table())
    df = two_trades_table()
    df[RESULT_COLUMNS[2:]] = df[RESULT_COLUMNS[2:]].astype(np.float64)
    reals = backtest_stats_stock_daily(df)
    assert list(reals.index) == KEYS
    assert_stats(reals, whole.to_dict())
    assert isinstance(reals["PROFIT"], np.float64) and isinstance(reals["MAXDRAWDOWN"], np.float64)


@pytest.mark.parametrize("nullable", [None, "Int64", "Float64"])
def test_missing_values_are_skipped_as_pandas_skips_them(nullable):
    values = [100.0, math.nan, 120.0, 90.0]
    df = result_table(
        pd.bdate_range("2023-11-01", periods=4), TOTAL_VALUE=values, HIGHWATERMARK=[100, 100, 120, 120],
        FEE=[1, math.nan, 2, 0], QTY=[1, -1, -1, 0], REAL_PROFIT=[0, math.nan, 5, 0],
    )
    if nullable:  # the table library's own missing value in place of NaN
        df = df.astype({name: nullable for name in ("TOTAL_VALUE", "FEE", "REAL_PROFIT")})
    stats = backtest_stats_stock_daily(df)
    assert_stats(stats, {
        "MAX_VALUE": 120.0, "MAX_VALUE_DATE": TS("2023-11-03"), "MIN_VALUE": 90.0, "MIN_VALUE_DATE": TS("2023-11-06"),
        "TOTAL_FEE": 3.0, "WINNING_TRADE_COUNT": 1, "LOSING_TRADE_COUNT": 0,
        "MAXDRAWDOWN": -30.0, "MAXDRAWDOWN_DATE": TS("2023-11-06"),
        "VOLATILITY": math.nan,  # only 90 / 120 - 1 is left
    })


def test_extreme_dates_are_empty_when_no_value_can_be_compared():
    nan = math.nan
    df = result_table(["2023-12-01", "2023-12-04"], TOTAL_VALUE=[nan, nan], HIGHWATERMARK=[nan, nan])
    stats = backtest_stats_stock_daily(df)
    assert (stats["MAX_VALUE_DATE"], stats["MIN_VALUE_DATE"], stats["MAXDRAWDOWN_DATE"]) == ("", "", "")
    assert math.isnan(stats["MAX_VALUE"]) and math.isnan(stats["MAXDRAWDOWN"])


@pytest.mark.parametrize("seed", range(4))
def test_agrees_with_pandas_on_long_tables(seed):
    """Extremes, their first dates and the volatility of a long table with ties and zeros."""
    rng = np.random.default_rng(seed)
    n = 300
    values = rng.integers(0, 40, n) * 1000  # repeats, and zeros that make infinite and undefined returns
    hwm = np.maximum.accumulate(values)
    df = result_table(pd.bdate_range("2020-01-01", periods=n), TOTAL_VALUE=values, HIGHWATERMARK=hwm)
    stats = backtest_stats_stock_daily(df)
    tv = df["TOTAL_VALUE"]
    returns = tv.pct_change().replace([np.inf, -np.inf], np.nan).dropna()
    assert stats["VOLATILITY"] == pytest.approx(returns.std() * SQRT_252, rel=1e-12)
    assert stats["MAX_VALUE_DATE"] == df["DATE"][tv.idxmax()]
    assert stats["MIN_VALUE_DATE"] == df["DATE"][tv.idxmin()]
    assert stats["MAXDRAWDOWN_DATE"] == df["DATE"][(df["HIGHWATERMARK"] - tv).idxmax()]


def test_the_table_is_not_changed():
    df = two_trades_table()
    before = df.copy()
    backtest_stats_stock_daily(df)
    pd.testing.assert_frame_equal(df, before)


def test_non_contiguous_columns_are_read_right():
    # columns sliced out of one Fortran-ordered block are strided views
    df = two_trades_table()
    block = np.asfortranarray(df[RESULT_COLUMNS[2:]].to_numpy(dtype=np.int64).T).T
    strided = pd.DataFrame(block, columns=RESULT_COLUMNS[2:], copy=False)
    strided.insert(0, "SYMBOL", df["SYMBOL"])
    strided.insert(0, "DATE", df["DATE"])
    stats = backtest_stats_stock_daily(strided)
    assert_stats(stats, backtest_stats_stock_daily(df).to_dict())


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: result_table([]), IndexError, "out-of-bounds"),
        (lambda: two_trades_table().drop(columns="HIGHWATERMARK"), KeyError, "HIGHWATERMARK"),
        # the trade columns are read for a summed table too
        (lambda: total_table().drop(columns="QTY"), KeyError, "QTY"),
    ],
)
def test_tables_it_cannot_read(make, error, message):
    with pytest.raises(error, match=message):
        backtest_stats_stock_daily(make())


@pytest.mark.parametrize("value, name", [(True, "bool"), (None, "NoneType"), (252.0, "float"), ("252", "str")])
def test_days_in_year_must_be_an_int(value, name):
    with pytest.raises(TypeError) as raised:
        backtest_stats_stock_daily(two_trades_table(), value)
    assert str(raised.value) == f"Argument 'days_in_year' has incorrect type (expected int, got {name})"


def test_reached_from_the_package():
    assert tl.backtest_stats_stock_daily is backtest_stats_stock_daily
    assert str(inspect.signature(backtest_stats_stock_daily)) == (
        "(df_result: 'pd.DataFrame', days_in_year: 'int' = 252) -> 'pd.Series'"
    )


def test_loading_the_module_switches_off_the_http_library_warnings():
    # in a fresh interpreter: pytest resets the warning filters around every test
    check = (
        "import warnings, urllib3\n"
        "import tulvan.analysis.stock.backtest.refem\n"
        "assert ('ignore', None, urllib3.exceptions.HTTPWarning, None, 0) in warnings.filters\n"
    )
    subprocess.run([sys.executable, "-c", check], check=True)
