"""Analysis of stock data: backtests and technical indicators."""

from tulvan.analysis.stock.backtest import *  # noqa: F401,F403
from tulvan.analysis.stock import backtest

__all__ = [*backtest.__all__]
