"""Daily backtests of one stock or of a portfolio, their statistics and charts."""

from tulvan.analysis.stock.backtest.refem import *  # noqa: F401,F403
from tulvan.analysis.stock.backtest.portfolio import *  # noqa: F401,F403
from tulvan.analysis.stock.backtest.dugem import handle_stock_merge, handle_stock_split
from tulvan.analysis.stock.backtest import portfolio, refem

__all__ = [*refem.__all__, *portfolio.__all__, "handle_stock_split", "handle_stock_merge"]
