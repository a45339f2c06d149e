"""Types shared by the query and backtest functions."""

import datetime
import logging
from collections.abc import Sequence
from typing import Protocol, Union

import pandas as pd

__all__ = [
    "DATE_IN",
    "StockOrderFunction",
    "PortfolioOrderFunction",
    "TulvanInvalidSymbol",
    "TulvanNotAllowLoan",
    "TulvanNotAllowShort",
    "TulvanUpperLimit",
    "TulvanLowerLimit",
    "TulvanDuplicatedSymbolInPort",
    "TulvanNotTradingDay",
]

# What a date parameter takes: "20220101", "2022-01-01", a date, a date-time or
# a pandas timestamp (a date-time subclass).
DATE_IN = Union[str, datetime.date, datetime.datetime]


# The order functions of the whole-period runs, as the runs call them. The runs
# check the names of the first parameters (more may follow, with defaults), so
# the type checkers are given the names too, not only the types.
class StockOrderFunction(Protocol):
    """The order function of `backtest_stock_daily`: asked each trading day for that day's order.

    It is handed the stock code, the day as a calendar date (no time of day), the run's current result and
    position tables and its logger, and answers with exactly an int (positive buys, negative sells, 0 does
    nothing; a numpy integer or a bool is refused).
    """

    def __call__(self, symbol: str, date: datetime.date, df_result: pd.DataFrame, df_position: pd.DataFrame,
                 logger: logging.Logger) -> int: ...


class PortfolioOrderFunction(Protocol):
    """The order function of `backtest_stock_port_daily`: asked each day of the run's calendar for its orders.

    It is handed the day as a calendar date (no time of day), the run's current result and position
    dictionaries and its logger, and answers with None (no order) or a sequence, such as a list or a tuple, of
    (stock code, quantity) pairs; a quantity may be any real number, truncated toward zero when it is executed.
    The dictionaries hold the tables as of the last day that ran: a day left without orders is not run (the
    last day aside), and its rows are written when a day next runs. A holding it restates (a split written
    into the position dictionary) counts from that day: the days before are first brought up with the lots
    it was handed.
    """

    def __call__(self, date: datetime.date, dict_df_result: dict[str, pd.DataFrame],
                 dict_df_position: dict[str, pd.DataFrame],
                 logger: logging.Logger) -> Sequence[tuple[str, float]] | None: ...


# Categories under which the backtests report a refused order.
class TulvanInvalidSymbol(Warning):
    """A stock code outside the stock-code list."""


class TulvanNotAllowLoan(Warning):
    """A trade that would leave negative cash."""


class TulvanNotAllowShort(Warning):
    """A sell larger than the holding."""


class TulvanUpperLimit(Warning):
    """A buy on an upper-limit close."""


class TulvanLowerLimit(Warning):
    """A sell on a lower-limit close."""


class TulvanDuplicatedSymbolInPort(Warning):
    """A stock ordered more than once on one portfolio day."""


class TulvanNotTradingDay(Warning):
    """An order dated a day its stock did not trade: no day of the run applies it."""
