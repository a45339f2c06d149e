"""Helpers the backtest modules share over result tables."""

import pandas as pd

__all__ = ["calc_init_cash_from_df_result"]


def calc_init_cash_from_df_result(df_result: pd.DataFrame) -> int:
    """The initial cash of the run that wrote `df_result` (a table with rows): its first CASH minus its first CASHFLOW."""
    # the native code's rule is initial_cash (tulvan_backtest/day.hpp); here over Python's int of each value.
    # Column by column: a whole row of mixed types would be built first otherwise.
    return int(df_result["CASH"].iloc[0]) - int(df_result["CASHFLOW"].iloc[0])
