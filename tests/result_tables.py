"""Backtest result tables written out by hand, for the statistics and the chart."""

import numpy as np
import pandas as pd

RESULT_COLUMNS = [
    "DATE", "SYMBOL", "PRICE", "ORDER", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "SLIPPAGE", "CASHFLOW", "CASH",
    "POSITION", "AVG_PRICE", "HIST_VALUE", "STOCK_VALUE", "TOTAL_VALUE", "REAL_PROFIT", "UNREAL_PROFIT", "PROFIT",
    "HIGHWATERMARK", "DRAWDOWN",
]


def result_table(dates, symbol="005930", **columns):
    """A result table with the 21 columns in order and their types; columns not given are 0.

    A column given as reals (a not-a-number, say) stays real.
    """
    n = len(dates)
    df = pd.DataFrame({name: np.zeros(n, dtype=np.int64) for name in RESULT_COLUMNS})
    df["DATE"] = pd.to_datetime(dates)
    df["SYMBOL"] = pd.array([symbol] * n, dtype="string")
    df["AVG_PRICE"] = np.zeros(n)
    for name, values in columns.items():
        if name not in RESULT_COLUMNS:
            raise KeyError(name)
        values = np.asarray(values)
        df[name] = values if values.dtype.kind == "f" else values.astype(df[name].dtype)
    return df


# Initial cash 1,000,000. Day 1 buys 50 one tick above the close (fee 76); day 3
# sells 30 one tick below it (fee 50, tax 594) at a profit; day 5 sells the last
# 20 (fee 25, tax 306) at a loss. The price gains and losses cancel, so the run
# loses exactly its costs.
TWO_TRADES = [
    # DATE, PRICE, ORDER, QTY, TRADE_PRICE, FEE, TRADE_TAX, SLIPPAGE, CASHFLOW, CASH, POSITION, AVG_PRICE,
    # HIST_VALUE, STOCK_VALUE, TOTAL_VALUE, REAL_PROFIT, UNREAL_PROFIT, PROFIT, HIGHWATERMARK, DRAWDOWN
    ("2023-01-02", 10000, 50, 50, 10010, 76, 0, 500, -500576, 499424, 50, 10010.0,
     500500, 500000, 999424, -76, -500, -576, 1000000, 576),
    ("2023-01-03", 10500, 0, 0, 0, 0, 0, 0, 0, 499424, 50, 10010.0,
     500500, 525000, 1024424, 0, 24500, 24424, 1024424, 0),
    ("2023-01-04", 11000, -30, -30, 10990, 50, 594, 300, 329056, 828480, 20, 10010.0,
     200200, 220000, 1048480, 28756, 19800, 48480, 1048480, 0),
    ("2023-01-05", 9000, 0, 0, 0, 0, 0, 0, 0, 828480, 20, 10010.0,
     200200, 180000, 1008480, 0, -20200, 8480, 1048480, 40000),
    ("2023-01-06", 8500, -20, -20, 8490, 25, 306, 200, 169469, 997949, 0, 0.0,
     0, 0, 997949, -30731, 0, -2051, 1048480, 50531),
    ("2023-01-09", 9000, 0, 0, 0, 0, 0, 0, 0, 997949, 0, 0.0,
     0, 0, 997949, 0, 0, -2051, 1048480, 50531),
]


def two_trades_table():
    rows = list(zip(*TWO_TRADES))
    names = [name for name in RESULT_COLUMNS if name not in ("DATE", "SYMBOL")]
    return result_table(rows[0], **dict(zip(names, rows[1:])))


def total_table(symbol="TOTAL"):
    """A portfolio's summed table: initial cash 2,000,000, no price, a buy on the first day."""
    return result_table(
        ["2023-03-02", "2023-03-03", "2023-03-06"],
        symbol=symbol,
        FEE=[1000, 0, 0],
        CASHFLOW=[-301000, 0, 0],
        CASH=[1699000, 1699000, 1699000],
        POSITION=[30, 30, 30],
        STOCK_VALUE=[300000, 331000, 311000],
        TOTAL_VALUE=[1999000, 2030000, 2010000],
        REAL_PROFIT=[-1000, 0, 0],
        PROFIT=[-1000, 30000, 10000],
        HIGHWATERMARK=[2000000, 2030000, 2030000],
        DRAWDOWN=[1000, 0, 20000],
    )
