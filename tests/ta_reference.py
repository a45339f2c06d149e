"""The indicators' reference: each wrapper call against the library called directly.

A row says how a wrapper is called and how the library must then be called:
the positional inputs (column names, whose series are taken from the table,
or plain values) and the keywords, and where the result goes. The expected
table is built from the library's own answer, as the wrapper should build it,
so the comparison is exact. Add rows to the list of the indicator's category.
The crossing signals call no library: their rows carry an oracle of their own.
"""

import operator
from dataclasses import dataclass, field
from functools import partial
from typing import Callable

import numpy as np
import pandas as pd
import pandas_ta_classic as ta

JOINED = "joined on the right"  # pd.concat([df, result], axis=1)
RESULT_NAME = "under the result's name"  # df[result.name] = result
# any other `store` is the name of the column the result is written to


def price_table(rows: int = 250, seed: int = 5930) -> pd.DataFrame:
    """A price table as daily_stock returns it: 21 columns, a row per trading day, deterministic."""
    rng = np.random.default_rng(seed)
    close = 60_000 + 100 * np.cumsum(rng.integers(-15, 16, rows))
    previous = np.concatenate([[close[0] + 100], close[:-1]])
    open_ = previous + 100 * rng.integers(-5, 6, rows)
    high = np.maximum(open_, close) + 100 * rng.integers(0, 8, rows)
    low = np.minimum(open_, close) - 100 * rng.integers(0, 8, rows)
    volume = rng.integers(5_000_000, 30_000_000, rows)
    change = close - previous
    change_pct = np.round(100 * change / previous, 2)
    change_type = np.where(change > 0, 2, np.where(change < 0, 5, 3))
    shares = 5_969_782_550
    return pd.DataFrame(
        {
            "DATE": pd.bdate_range("2022-01-03", periods=rows),
            "SYMBOL": "005930",
            "OPEN": open_,
            "HIGH": high,
            "LOW": low,
            "CLOSE": close,
            "VOLUME": volume,
            "AMOUNT": volume * close,
            "CHG": change,
            "CHG_PCT": change_pct,
            "CHG_TYPE": change_type,
            "EX_EVENT": "00",
            "OPEN_NOTADJ": open_,
            "HIGH_NOTADJ": high,
            "LOW_NOTADJ": low,
            "CLOSE_NOTADJ": close,
            "CHG_NOTADJ": change,
            "CHG_PCT_NOTADJ": change_pct,
            "CHG_TYPE_NOTADJ": change_type.astype(str),
            "MARKETCAP": close * shares,
            "SHARES": shares,
        }
    )


# The tables a row can run on.
TABLES = {
    "prices": price_table,
    # vwap groups by day and needs dates as the row index
    "dated": lambda: price_table().set_index("DATE"),
}


@dataclass(frozen=True)
class Case:
    function: str  # the wrapper, and the library function of the same name
    kwargs: dict  # the wrapper's arguments after the table
    inputs: tuple  # the library's positional inputs: column names (str) or values
    keywords: dict = field(default_factory=dict)  # the library's keywords
    store: str = JOINED
    table: str = "prices"
    oracle: Callable | None = None  # builds the expected table itself, in place of the library

    def __str__(self):
        given = ",".join(f"{key}={value!r}" for key, value in self.kwargs.items()) or "defaults"
        return f"{self.function}({given})"

    def library_call(self, df: pd.DataFrame):
        """The library called directly on the table's series, as the wrapper must call it."""
        inputs = [df[item] if isinstance(item, str) else item for item in self.inputs]
        return getattr(ta, self.function)(*inputs, **self.keywords)

    def expected(self, df: pd.DataFrame) -> pd.DataFrame:
        """The library called directly and its result placed as the wrapper places it (or the oracle's table)."""
        df = df.copy()
        if self.oracle:
            return self.oracle(df)
        result = self.library_call(df)
        if self.store == JOINED:
            return pd.concat([df, result], axis=1)
        df[result.name if self.store == RESULT_NAME else self.store] = result
        return df


def case(function, kwargs, inputs, store=JOINED, table="prices", **keywords):
    return Case(function, kwargs, tuple(inputs), keywords, store, table)


def crossings(df, a, b, up="CROSS_UP", down="CROSS_DOWN"):
    """The crossing rule read row by row from its definition: up where a > b and, on the row
    before, a <= b; down where a < b and, on the row before, a >= b. A comparison with a missing
    value is false, and the first row has no row before it. `b` is a column name or a level."""
    first = df[a].tolist()
    second = df[b].tolist() if isinstance(b, str) else [float(b)] * len(df)

    def flags(now, before):
        rows = range(len(df))
        flagged = [i > 0 and now(first[i], second[i]) and before(first[i - 1], second[i - 1]) for i in rows]
        return pd.Series(flagged, index=df.index, dtype=bool)

    df[up] = flags(operator.gt, operator.le)
    df[down] = flags(operator.lt, operator.ge)
    return df


def crossing(function, kwargs, a, b, **names):
    return Case(function, kwargs, (), oracle=partial(crossings, a=a, b=b, **names))


HLC = ["HIGH", "LOW", "CLOSE"]
HLCV = ["HIGH", "LOW", "CLOSE", "VOLUME"]
HLCVO = [*HLCV, "OPEN"]  # OPEN fifth: the library's optional fifth input
OHLC = ["OPEN", "HIGH", "LOW", "CLOSE"]

MOVING_AVERAGE = [
    case("kama", {}, ["CLOSE"], fast=2, slow=30, drift=1, offset=0),
    case("kama", dict(columns=["OPEN"], fast=3, slow=20, drift=2, offset=1), ["OPEN"], fast=3, slow=20, drift=2, offset=1),
    case("linreg", {}, ["CLOSE"], offset=0),
    case("linreg", dict(columns=["HIGH"], offset=2, inplace=True), ["HIGH"], offset=2),
    case("tema", {}, ["CLOSE"], offset=0),
    case("tema", dict(columns=["LOW"], offset=-1), ["LOW"], offset=-1),
    case("ema", {}, ["CLOSE"], offset=0),
    case("ema", dict(offset=3), ["CLOSE"], offset=3),
    case("alma", {}, ["CLOSE"], offset=0),
    case("alma", dict(columns=["OPEN"], offset=1), ["OPEN"], offset=1),
    case("hma", {}, ["CLOSE"], offset=0),
    case("hma", dict(columns=["CLOSE_NOTADJ"], offset=2), ["CLOSE_NOTADJ"], offset=2),
    case("vwap", {}, HLCV, offset=0, table="dated"),
    case("vwap", dict(columns=["HIGH", "LOW", "OPEN", "VOLUME"], offset=1), ["HIGH", "LOW", "OPEN", "VOLUME"], offset=1, table="dated"),
    case("vwma", {}, ["CLOSE", "VOLUME"], offset=0),
    case("vwma", dict(columns=["VOLUME", "CLOSE"], offset=0), ["VOLUME", "CLOSE"], offset=0),
    case("wcp", {}, ["HIGH", "LOW", "CLOSE"], offset=0),
    case("wcp", dict(columns=["LOW", "HIGH", "OPEN"], offset=2), ["LOW", "HIGH", "OPEN"], offset=2),
    # hwma hands on the first listed column only (the library reads a second
    # positional argument as its smoothing factor and fails on a series)
    case("hwma", {}, ["CLOSE"]),
    case("hwma", dict(columns=["OPEN", "CLOSE"]), ["OPEN"]),
    case("hwma", dict(columns=[]), []),
    # the caller names the columns: without them the library gets no series
    case("hl2", {}, []),
    case("hl2", dict(columns=["HIGH", "LOW"]), ["HIGH", "LOW"]),
    case("hlc3", {}, []),
    case("hlc3", dict(columns=["HIGH", "LOW", "CLOSE"]), ["HIGH", "LOW", "CLOSE"]),
    case("ohlc4", {}, []),
    case("ohlc4", dict(columns=OHLC), OHLC),
    case("midpoint", {}, []),
    case("midpoint", dict(columns=["CLOSE"]), ["CLOSE"]),
    case("midprice", {}, []),
    case("midprice", dict(columns=["HIGH", "LOW"]), ["HIGH", "LOW"]),
    case("sma", {}, ["CLOSE"], store="SMA_10", length=10),
    case("sma", dict(length=5, column="OPEN"), ["OPEN"], store="SMA_5", length=5),
    case("sma", dict(out_column="MA", inplace=True), ["CLOSE"], store="MA", length=10),
]

CANDLE = [
    case("ha", {}, OHLC),
    case("ha", dict(columns=["CLOSE", "HIGH", "LOW", "OPEN"]), ["CLOSE", "HIGH", "LOW", "OPEN"]),
]

MOMENTUM = [
    case("rsi", {}, ["CLOSE"], length=14, scalar=100.0, drift=1),
    case("rsi", dict(column="OPEN", length=9, scalar=50, drift=2, inplace=True), ["OPEN"], length=9, scalar=50.0,
         drift=2),
    case("macd", {}, ["CLOSE"], fast=12, slow=26, signal=9),
    case("macd", dict(column="OPEN", fast=5, slow=35, signal=5), ["OPEN"], fast=5, slow=35, signal=5),
    case("stoch", {}, HLC, k=14, d=3, smooth_k=3),
    case("stoch", dict(columns=["HIGH_NOTADJ", "LOW_NOTADJ", "OPEN"], k=9, d=5, smooth_k=1),
         ["HIGH_NOTADJ", "LOW_NOTADJ", "OPEN"], k=9, d=5, smooth_k=1),
    case("cci", {}, HLC, length=14, c=0.015),
    case("cci", dict(columns=["OPEN", "LOW", "CLOSE"], length=20, c=1), ["OPEN", "LOW", "CLOSE"], length=20, c=1.0),
    case("tsi", {}, ["CLOSE"], fast=13, slow=25, signal=13, scalar=100.0, drift=1, offset=0),
    case("tsi", dict(columns=["OPEN"], fast=5, slow=20, signal=7, scalar=True, drift=2, offset=1),
         ["OPEN"], fast=5, slow=20, signal=7, scalar=1.0, drift=2, offset=1),
    case("apo", {}, ["CLOSE"], fast=12, slow=26, offset=0),
    case("apo", dict(columns=["HIGH"], fast=3, slow=10, offset=2), ["HIGH"], fast=3, slow=10, offset=2),
    case("fisher", {}, ["HIGH", "LOW"], length=9, signal=1, offset=0),
    case("fisher", dict(columns=["LOW", "HIGH"], length=5, signal=3, offset=1), ["LOW", "HIGH"], length=5, signal=3,
         offset=1),
    case("rsx", {}, ["CLOSE"], drift=1, offset=0),
    case("rsx", dict(columns=["OPEN"], drift=2, offset=3), ["OPEN"], drift=2, offset=3),
    case("uo", {}, HLC, drift=1, offset=0),
    case("uo", dict(columns=["HIGH", "LOW", "OPEN"], drift=2, offset=1), ["HIGH", "LOW", "OPEN"], drift=2, offset=1),
    case("pgo", {}, HLC, offset=0),
    case("pgo", dict(columns=["HIGH", "LOW", "OPEN"], offset=-2), ["HIGH", "LOW", "OPEN"], offset=-2),
    case("mom", {}, ["CLOSE"], offset=0),
    case("mom", dict(columns=["VOLUME"], offset=1), ["VOLUME"], offset=1),
]

TREND = [
    # the factors go even at 0.0; the library then applies its own 0.02 and 0.2
    case("psar", {}, HLC, af0=0.0, af=0.0, max_af=0.0),
    case("psar", dict(af0=0.01, af=0.03, max_af=True), HLC, af0=0.01, af=0.03, max_af=1.0),
    case("qstick", {}, ["OPEN", "CLOSE"], length=10, ma="sma"),
    case("qstick", dict(columns=["CLOSE", "OPEN"], length=5, ma="ema"), ["CLOSE", "OPEN"], length=5, ma="ema"),
    case("adx", {}, HLC, length=14, lensig=14, scalar=100.0, drift=1),
    case("adx", dict(length=10, lensig=7, scalar=50, drift=2), HLC, length=10, lensig=7, scalar=50.0, drift=2),
    # the library names the result after atr_length: "CHOP_14_14_100.0" at the defaults
    case("chop", {}, HLC, atr_length=14, scalar=100.0, drift=1),
    case("chop", dict(atr_length=5, drift=2, scalar=100), HLC, atr_length=5, scalar=100.0, drift=2),
    case("cksp", {}, HLC, p=10, x=1.0, q=9),
    case("cksp", dict(p=7, x=3, q=4), HLC, p=7, x=3.0, q=4),
    case("aroon", {}, ["HIGH", "LOW"], length=10, scalar=100),
    case("aroon", dict(columns=["OPEN", "CLOSE"], length=14, scalar=1), ["OPEN", "CLOSE"], length=14, scalar=1),
    case("vortex", {}, HLC, length=14, drift=1),
    case("vortex", dict(length=7, drift=2, inplace=True), HLC, length=7, drift=2),
    case("ttm_trend", {}, HLC, length=6),
    case("ttm_trend", dict(columns=["HIGH", "LOW", "OPEN"], length=3), ["HIGH", "LOW", "OPEN"], length=3),
    case("decay", {}, ["CLOSE"], length=5, mode="lin"),
    case("decay", dict(column="OPEN", length=3, mode="exp"), ["OPEN"], length=3, mode="exp"),
    case("amat", {}, ["CLOSE"], fast=8, slow=21, lookback=2),
    case("amat", dict(column="HIGH", fast=5, slow=13, lookback=3), ["HIGH"], fast=5, slow=13, lookback=3),
    case("decreasing", {}, ["CLOSE"], length=1, strict=False, asint=True),
    case("decreasing", dict(column="OPEN", length=3, strict=True, asint=False), ["OPEN"], length=3, strict=True, asint=False),
    case("increasing", {}, ["CLOSE"], length=1, strict=False, asint=True),
    case("increasing", dict(column="LOW", length=4, strict=True, asint=False), ["LOW"], length=4, strict=True, asint=False),
    case("dpo", {}, ["CLOSE"], length=20, centered=True),
    case("dpo", dict(column="OPEN", length=5, centered=False), ["OPEN"], length=5, centered=False),
    case("vhf", {}, ["CLOSE"], length=28),
    case("vhf", dict(column="VOLUME", length=10), ["VOLUME"], length=10),
]

NO_COEFFICIENTS = dict(na=None, nb=None, nc=None, nd=None, scalar=None)  # hwc leaves them to the library

VOLATILITY = [
    case("aberration", {}, HLC, length=5, atr_length=15),
    case("aberration", dict(length=10, atr_length=20), HLC, length=10, atr_length=20),
    case("accbands", {}, HLC, length=10, c=4, drift=1),
    case("accbands", dict(columns=["HIGH", "LOW", "OPEN"], length=20, c=2, drift=2), ["HIGH", "LOW", "OPEN"], length=20,
         c=2, drift=2),
    case("bbands", {}, ["CLOSE"], length=5, std=2.0),
    case("bbands", dict(column="OPEN", length=10, std=1), ["OPEN"], length=10, std=1.0),
    case("donchian", {}, ["HIGH", "LOW"], lower_length=20, upper_length=20, offset=0),
    # offset is handed on too
    case("donchian", dict(lower_length=10, upper_length=15, offset=2), ["HIGH", "LOW"], lower_length=10,
         upper_length=15, offset=2),
    case("hwc", {}, ["CLOSE"], **NO_COEFFICIENTS),
    case("hwc", dict(column="OPEN", na=0.3, nb=0.2, nc=0.15, nd=0.05, scaler=2.0), ["OPEN"], na=0.3, nb=0.2, nc=0.15,
         nd=0.05, scalar=2.0),
    case("kc", {}, HLC, length=20, scalar=2.0),
    case("kc", dict(length=10, scalar=3), HLC, length=10, scalar=3.0),
    case("atr", {}, HLC, length=14, drift=1),
    case("atr", dict(columns=["HIGH_NOTADJ", "LOW_NOTADJ", "CLOSE_NOTADJ"], length=7, drift=2),
         ["HIGH_NOTADJ", "LOW_NOTADJ", "CLOSE_NOTADJ"], length=7, drift=2),
    case("natr", {}, HLC, length=20, drift=1),
    case("natr", dict(length=14, drift=2), HLC, length=14, drift=2),
    case("true_range", {}, HLC, drift=1),
    case("true_range", dict(drift=3), HLC, drift=3),
    case("massi", {}, ["HIGH", "LOW"], fast=9, slow=25),
    case("massi", dict(fast=5, slow=20), ["HIGH", "LOW"], fast=5, slow=20),
    case("pdist", {}, OHLC, drift=1),
    case("pdist", dict(columns=["OPEN", "HIGH", "LOW", "CLOSE_NOTADJ"], drift=2), ["OPEN", "HIGH", "LOW", "CLOSE_NOTADJ"],
         drift=2),
    # the library reads its first series as the close
    case("rvi", {}, HLC, length=14, scalar=100.0),
    case("rvi", dict(columns=["CLOSE", "HIGH", "LOW"], length=10, scalar=50), ["CLOSE", "HIGH", "LOW"], length=10,
         scalar=50.0),
    case("thermo", {}, ["HIGH", "LOW"], length=20, drift=1, long=2.0, short=0.5),
    case("thermo", dict(length=10, drift=2, long=2, short=1), ["HIGH", "LOW"], length=10, drift=2, long=2.0, short=1.0),
    case("ui", {}, ["CLOSE"], length=14, scalar=100.0),
    case("ui", dict(column="OPEN", length=10, scalar=100), ["OPEN"], length=10, scalar=100.0),
]

VOLUME = [
    case("ad", {}, HLCVO),
    case("ad", dict(columns=HLCV), HLCV),
    case("adosc", {}, HLCVO, fast=12, slow=26),
    case("adosc", dict(fast=3, slow=10), HLCVO, fast=3, slow=10),
    case("cmf", {}, HLCVO, length=20),
    case("cmf", dict(columns=HLCV, length=10), HLCV, length=10),
    case("efi", {}, ["CLOSE", "VOLUME"], length=13, drift=1),
    case("efi", dict(length=5, drift=2), ["CLOSE", "VOLUME"], length=5, drift=2),
    case("eom", {}, HLCV, length=14, divisor=100000000),
    case("eom", dict(length=7, divisor=1000000), HLCV, length=7, divisor=1000000),
    # the library's names for the slow and the signal spans
    case("kvo", {}, HLCV, fast=34, slow=55, signal=13),
    case("kvo", dict(fast=10, long=30, length_sig=5), HLCV, fast=10, slow=30, signal=5),
    case("mfi", {}, HLCV, length=14, drift=1),
    case("mfi", dict(length=10, drift=2, inplace=True), HLCV, length=10, drift=2),
    case("nvi", {}, ["CLOSE", "VOLUME"], length=13, initial=1000),
    case("nvi", dict(length=5, initial=100), ["CLOSE", "VOLUME"], length=5, initial=100),
    case("pvi", {}, ["CLOSE", "VOLUME"], length=13, initial=1000),
    case("pvi", dict(columns=["CLOSE_NOTADJ", "VOLUME"], length=5, initial=100), ["CLOSE_NOTADJ", "VOLUME"], length=5,
         initial=100),
    case("obv", {}, ["CLOSE", "VOLUME"]),
    case("obv", dict(columns=["OPEN", "VOLUME"]), ["OPEN", "VOLUME"]),
    case("pvol", {}, ["CLOSE", "VOLUME"]),
    case("pvol", dict(columns=["CLOSE_NOTADJ", "VOLUME"]), ["CLOSE_NOTADJ", "VOLUME"]),
    case("pvr", {}, ["CLOSE", "VOLUME"]),
    case("pvr", dict(columns=["VOLUME", "CLOSE"]), ["VOLUME", "CLOSE"]),
    case("pvt", {}, ["CLOSE", "VOLUME"]),
    case("pvt", dict(columns=["OPEN", "VOLUME"], inplace=True), ["OPEN", "VOLUME"]),
    case("vp", {}, ["CLOSE", "VOLUME"], width=10),
    case("vp", dict(width=5), ["CLOSE", "VOLUME"], width=5),
]

STATISTICS = [
    case("entropy", {}, ["CLOSE"], store=RESULT_NAME, length=10),
    case("entropy", dict(column="OPEN", length=5), ["OPEN"], store=RESULT_NAME, length=5),
    case("kurtosis", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("kurtosis", dict(column="HIGH", length=10, inplace=True), ["HIGH"], store=RESULT_NAME, length=10),
    case("mad", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("mad", dict(column="LOW", length=7), ["LOW"], store=RESULT_NAME, length=7),
    case("median", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("median", dict(length=4), ["CLOSE"], store=RESULT_NAME, length=4),
    # q=0.0 is the wrapper's default; the library reads it as 0.5
    case("quantile", {}, ["CLOSE"], store=RESULT_NAME, length=30, q=0.0),
    case("quantile", dict(column="VOLUME", length=20, q=0.25), ["VOLUME"], store=RESULT_NAME, length=20, q=0.25),
    case("skew", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("skew", dict(column="OPEN", length=12), ["OPEN"], store=RESULT_NAME, length=12),
    case("stdev", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("stdev", dict(length=5, inplace=True), ["CLOSE"], store=RESULT_NAME, length=5),
    case("variance", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("variance", dict(column="AMOUNT", length=3), ["AMOUNT"], store=RESULT_NAME, length=3),
    case("zscore", {}, ["CLOSE"], store=RESULT_NAME, length=30),
    case("zscore", dict(column="HIGH", length=15), ["HIGH"], store=RESULT_NAME, length=15),
]

PERFORMANCE = [
    case("log_return", {}, ["CLOSE"], length=1, cumulative=False),
    case("log_return", dict(column="OPEN", length=5, cumulative=True), ["OPEN"], length=5, cumulative=True),
    case("percent_return", {}, ["CLOSE"], length=1, cumulative=False),
    case("percent_return", dict(length=3, cumulative=True, inplace=True), ["CLOSE"], length=3, cumulative=True),
    case("drawdown", {}, ["CLOSE"]),
    case("drawdown", dict(column="LOW"), ["LOW"]),
]

UTILITY = [
    case("above", dict(column_a="CLOSE", column_b="OPEN"), ["CLOSE", "OPEN"], store="ABOVE", asint=False),
    case("above", dict(column_a="OPEN", column_b="CLOSE", out_column="UP", inplace=True), ["OPEN", "CLOSE"],
         store="UP", asint=False),
    case("below", dict(column_a="CLOSE", column_b="OPEN"), ["CLOSE", "OPEN"], store="BELOW", asint=False),
    case("below", dict(column_a="LOW", column_b="OPEN", out_column="OPEN"), ["LOW", "OPEN"], store="OPEN",
         asint=False),
    case("above_value", dict(column="CLOSE", value=60_000), ["CLOSE", 60_000.0], store="ABOVE", asint=False),
    case("above_value", dict(column="CLOSE", value=59_950.5, out_column="HIGH_ENOUGH"), ["CLOSE", 59_950.5],
         store="HIGH_ENOUGH", asint=False),
    case("below_value", dict(column="CLOSE", value=60_000), ["CLOSE", 60_000.0], store="BELOW", asint=False),
    case("below_value", dict(column="LOW", value=58_000.0, inplace=True), ["LOW", 58_000.0], store="BELOW",
         asint=False),
    crossing("cross", dict(column_a="CLOSE", column_b="OPEN"), "CLOSE", "OPEN"),
    crossing("cross", dict(column_a="OPEN", column_b="CLOSE", out_column_up="UP", out_column_down="DOWN",
                           inplace=True), "OPEN", "CLOSE", up="UP", down="DOWN"),
    crossing("cross_value", dict(column="CLOSE", value=60_000), "CLOSE", 60_000),
    crossing("cross_value", dict(column="HIGH", value=60_050.5, out_column_down="FELL"), "HIGH", 60_050.5,
             down="FELL"),
]

CASES = MOVING_AVERAGE + CANDLE + MOMENTUM + TREND + VOLATILITY + VOLUME + STATISTICS + PERFORMANCE + UTILITY
