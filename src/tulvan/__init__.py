"""tulvan: quantitative analysis of the Korean stock market (KOSPI and KOSDAQ)."""

from tulvan.data import *  # noqa: F401,F403
from tulvan import data as _data

__all__ = list(_data.__all__)
