"""Market data: the service request and the queries built on it."""

from tulvan.data._core_ import call_api, format_columns
from tulvan.data.stock import *  # noqa: F401,F403
from tulvan.data import stock as _stock

__all__ = ["call_api", "format_columns", *_stock.__all__]
