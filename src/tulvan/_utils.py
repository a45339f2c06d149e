"""Helpers shared by the query and backtest modules: dates, stock codes, charts."""

import datetime
import functools
import zoneinfo
from collections.abc import Callable
from typing import Any, ParamSpec, Protocol, TypeVar, cast

from tulvan.types import DATE_IN

__all__ = ["DATE_IN", "_date2dt", "_date2dt_startend", "_get_stock_symbols", "_modify_fig_config"]

# A default period never exceeds the one-year limit of the period rankings,
# leap years included.
DEFAULT_PERIOD = datetime.timedelta(days=365)

_TEXT_FORMATS = ("%Y%m%d", "%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d")

# The exchange's time zone: an aware date counts by its day there (data kept
# in UTC holds Seoul's midnights at 15:00 the day before).
EXCHANGE_ZONE = zoneinfo.ZoneInfo("Asia/Seoul")


def _parse_text(text: str) -> datetime.date:
    stripped = text.strip()
    for date_format in _TEXT_FORMATS:
        try:
            return datetime.datetime.strptime(stripped, date_format).date()
        except ValueError:
            pass
    try:
        return datetime.datetime.fromisoformat(stripped).date()
    except ValueError:
        raise ValueError(
            f"날짜를 해석할 수 없음: {text!r} (예: \"20220101\", \"2022-01-01\", datetime.date)"
        ) from None


def _date2dt(date: DATE_IN | None) -> datetime.date:
    """A date input as a plain calendar date (an aware one: its date in Seoul); None is today (local date)."""
    if date is None:
        return datetime.date.today()
    if isinstance(date, datetime.datetime):  # pandas timestamps included
        if date != date:  # NaT
            raise ValueError("날짜를 해석할 수 없음: NaT")
        if date.tzinfo is not None:
            date = date.astimezone(EXCHANGE_ZONE)
        return date.date()
    if isinstance(date, datetime.date):
        return date
    if isinstance(date, str):
        return _parse_text(date)
    if type(date).__name__ == "datetime64":
        import pandas as pd

        return _date2dt(pd.Timestamp(date))
    raise ValueError(
        f"날짜를 해석할 수 없음: {date!r} ({type(date).__name__}); 문자열, datetime.date 또는 datetime.datetime 이어야 함"
    )


def _date2dt_startend(
    start_date: DATE_IN | None, end_date: DATE_IN | None
) -> tuple[datetime.date, datetime.date]:
    """The start and the end of a period; a missing end is today, a missing start 365 days before the end."""
    end = _date2dt(end_date)
    start = end - DEFAULT_PERIOD if start_date is None else _date2dt(start_date)
    return start, end


_P = ParamSpec("_P")
_R = TypeVar("_R", covariant=True)


# declared with TypeVar and ParamSpec, not as the class's own type parameters, whose __type_params__ stubtest
# looks for in a stub
class _CachedFunction(Protocol[_P, _R]):
    """A function behind functools.cache as the type checkers are to see it: with its own parameters (the
    cache's own type takes any arguments) and the cache's methods."""

    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

    def cache_clear(self) -> None: ...

    def cache_info(self) -> functools._CacheInfo: ...


def _cache(function: Callable[_P, _R]) -> _CachedFunction[_P, _R]:
    """functools.cache, typed as keeping the function's parameters; the stubs of the memoised queries use it too."""
    return cast(_CachedFunction[_P, _R], functools.cache(function))


@_cache
def _get_stock_symbols() -> frozenset[str]:
    """The stock codes of both markets' stock lists (fetched on first use)."""
    # imported here: the code-list module loads the service client, which needs this module
    from tulvan.data.stock.symbol import symbol_stock

    return frozenset(symbol_stock()["SYMBOL"].dropna())


def _modify_fig_config(fig: Any) -> Any:  # a plotly figure (plotly has no types)
    """The package's chart look: one hover label for all traces, a plain template, no mode bar logo."""
    fig.update_layout(template="plotly_white", hovermode="x unified", margin=dict(l=40, r=20, t=60, b=40))
    fig.update_xaxes(showspikes=True, spikemode="across", spikethickness=1)
    return fig
