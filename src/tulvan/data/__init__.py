"""Market data: the service request and the queries built on it."""

from tulvan.data._core_ import call_api, format_columns

__all__ = ["call_api", "format_columns"]
