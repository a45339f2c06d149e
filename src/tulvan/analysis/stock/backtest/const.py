"""The backtests' empty tables, the result table's record type and the default costs.

Every result and position table a run writes starts as a copy of the empty
tables here and keeps their column types, so the types are fixed in one place.
"""

import pandas as pd

__all__ = [
    "EMPTY_DF_RESULT",
    "EMPTY_DF_POSITION",
    "DF_RESULT_INFO",
    "BACKTEST_BROKER_FEE_PERCENT",
    "BACKTEST_EXCHANGE_FEE_PERCENT",
    "BACKTEST_TRADE_TAX_PERCENT",
    "BACKTEST_SLIPPAGE_TICK",
]

# The result table: one row per simulated trading day. Amounts and quantities
# are whole numbers (negative ones included); only AVG_PRICE is a real.
_RESULT_TYPES = {
    "DATE": "datetime64[ns]",
    "SYMBOL": "string",
    "PRICE": "int64",
    "ORDER": "int64",
    "QTY": "int64",
    "TRADE_PRICE": "int64",
    "FEE": "int64",
    "TRADE_TAX": "int64",
    "SLIPPAGE": "int64",
    "CASHFLOW": "int64",
    "CASH": "int64",
    "POSITION": "int64",
    "AVG_PRICE": "float64",
    "HIST_VALUE": "int64",
    "STOCK_VALUE": "int64",
    "TOTAL_VALUE": "int64",
    "REAL_PROFIT": "int64",
    "UNREAL_PROFIT": "int64",
    "PROFIT": "int64",
    "HIGHWATERMARK": "int64",
    "DRAWDOWN": "int64",
}

# The position table: the open buy lots, oldest first. The column order binds:
# a new lot is laid onto the columns by position.
_POSITION_TYPES = {
    "DATE": "datetime64[ns]",
    "SYMBOL": "string",
    "QTY": "int64",
    "TRADE_PRICE": "int64",
    "HIST_VALUE": "int64",
    "FEE": "int64",
    "NOT_DELETE": "bool",
}


def _empty(types: dict[str, str]) -> pd.DataFrame:
    import numpy as np  # here, so that the module's names stay its own

    # from empty arrays rather than empty Series: the same table, a few times faster to make at import
    return pd.DataFrame({name: pd.array([], dtype="string") if dtype == "string" else np.empty(0, dtype=dtype)
                         for name, dtype in types.items()})


EMPTY_DF_RESULT = _empty(_RESULT_TYPES)
EMPTY_DF_POSITION = _empty(_POSITION_TYPES)

# The result table as a numpy record: np.zeros(n, dtype=DF_RESULT_INFO) is n
# rows of zeros (SYMBOL the empty text, AVG_PRICE 0.0).
DF_RESULT_INFO = [
    (name, "U16" if dtype == "string" else dtype) for name, dtype in _RESULT_TYPES.items()
]

# Costs in percent of the trade amount, and the slippage in price ticks.
BACKTEST_BROKER_FEE_PERCENT = 0
BACKTEST_EXCHANGE_FEE_PERCENT = 0
BACKTEST_TRADE_TAX_PERCENT = 0
BACKTEST_SLIPPAGE_TICK = 0
