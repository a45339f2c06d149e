"""Stock and index queries: code lists, daily and within-day data, rankings."""

from tulvan.data.stock.symbol import *  # noqa: F401,F403
from tulvan.data.stock.daily import *  # noqa: F401,F403
from tulvan.data.stock.nalum import *  # noqa: F401,F403
from tulvan.data.stock.rank import *  # noqa: F401,F403
from tulvan.data.stock import daily, nalum, rank, symbol

__all__ = [*symbol.__all__, *daily.__all__, *nalum.__all__, *rank.__all__]
