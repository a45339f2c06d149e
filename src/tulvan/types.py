"""Types shared by the query and backtest functions."""

import datetime
from typing import Union

__all__ = [
    "DATE_IN",
    "TulvanInvalidSymbol",
    "TulvanNotAllowLoan",
    "TulvanNotAllowShort",
    "TulvanUpperLimit",
    "TulvanLowerLimit",
    "TulvanDuplicatedSymbolInPort",
]

# What a date parameter takes: "20220101", "2022-01-01", a date, a date-time or
# a pandas timestamp (a date-time subclass).
DATE_IN = Union[str, datetime.date, datetime.datetime]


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
