"""tulvan: quantitative analysis of the Korean stock market (KOSPI and KOSDAQ)."""

from tulvan.data import *  # noqa: F401,F403
from tulvan.analysis import *  # noqa: F401,F403
from tulvan import analysis as _analysis, data as _data

__all__ = [*_data.__all__, *_analysis.__all__]
