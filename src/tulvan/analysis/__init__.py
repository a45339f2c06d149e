"""Analysis of stock data: backtests and technical indicators."""

from tulvan.analysis.stock import *  # noqa: F401,F403
from tulvan.analysis import stock

__all__ = [*stock.__all__]
