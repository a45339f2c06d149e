"""Analysis of stock data: backtests and technical indicators."""

from tulvan.analysis.stock import *  # noqa: F401,F403
from tulvan.analysis import stock as _stock

__all__ = [*_stock.__all__]
