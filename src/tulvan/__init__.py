"""tulvan: quantitative analysis of the Korean stock market (KOSPI and KOSDAQ)."""

from importlib.metadata import version as _version

from tulvan.data import *  # noqa: F401,F403
from tulvan.analysis import *  # noqa: F401,F403
from tulvan import analysis as _analysis, data as _data

# the installed distribution's, so that it is stated in one place (pyproject.toml)
__version__ = _version("tulvan")

__all__ = [*_data.__all__, *_analysis.__all__]
