"""tulvan: quantitative analysis of the Korean stock market (KOSPI and KOSDAQ)."""

from tulvan.data import *  # noqa: F401,F403
from tulvan.data import __all__ as _data_all

__all__ = list(_data_all)
