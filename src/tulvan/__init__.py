"""tulvan: quantitative analysis of the Korean stock market (KOSPI and KOSDAQ)."""

from tulvan.data import *  # noqa: F401,F403
from tulvan.analysis import *  # noqa: F401,F403
from tulvan import analysis as _analysis, data as _data

__all__ = [*_data.__all__, *_analysis.__all__]


def __getattr__(name):
    # __version__ is the installed distribution's, so that it is stated in one place (pyproject.toml);
    # read when asked for, since finding the distribution's metadata costs milliseconds at every import
    if name == "__version__":
        from importlib.metadata import version

        return version("tulvan")
    raise AttributeError(f"module 'tulvan' has no attribute {name!r}")
