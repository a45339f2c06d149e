"""Analysis of stock data: backtests and technical indicators."""

from tulvan.analysis.stock.ta import *  # noqa: F401,F403
from tulvan.analysis.stock import ta as _ta

__all__ = [*_ta.__all__]
