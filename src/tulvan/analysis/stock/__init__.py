"""Analysis of stock data: backtests and technical indicators."""

from tulvan.analysis.stock.backtest import *  # noqa: F401,F403
from tulvan.analysis.stock.ta import *  # noqa: F401,F403
from tulvan.analysis.stock import backtest as _backtest, ta as _ta

__all__ = [*_backtest.__all__, *_ta.__all__]
