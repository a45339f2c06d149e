"""Market data: the service request and the queries built on it."""

# first: a time limit refused raises its ValueError here, before anything else of the package loads
from tulvan.data import _time_limits  # noqa: F401
from tulvan.data._core_ import call_api, format_columns
from tulvan.data.stock import *  # noqa: F401,F403
from tulvan.data import stock as _stock

__all__ = ["call_api", "format_columns", *_stock.__all__]
