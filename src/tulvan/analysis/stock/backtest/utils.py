"""Helpers the backtest modules share over result tables."""

import pandas as pd

__all__ = ["calc_init_cash_from_df_result"]


def calc_init_cash_from_df_result(df_result: pd.DataFrame) -> int:
    """The initial cash of the run that wrote `df_result` (a table with rows): its first CASH minus its first CASHFLOW."""
    first = df_result.iloc[0]
    return int(first["CASH"]) - int(first["CASHFLOW"])
