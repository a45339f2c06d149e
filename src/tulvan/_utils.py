"""Helpers shared by the query and backtest modules: dates, stock codes, charts."""

import datetime
import functools
import math
import time
import unicodedata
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

# A chart axis of whole steps (the quantity held) draws at most six ticks, and no
# more than one per 14 pixels of its panel, so that its labels never run together
# (a holding of 105 shares ticked share by share is a dark band).
_MAX_TICKS = 6
_TICK_SPACING = 14
_PLOTLY_HEIGHT = 450  # what plotly draws when the figure has no height of its own


def _parse_text(text: str) -> datetime.date:
    stripped = text.strip()
    # RFC 3339 allows "z" for the UTC offset "Z", the only one fromisoformat reads
    if stripped.endswith("z") and stripped[-2:-1].isdigit():
        stripped = stripped[:-1] + "Z"
    for date_format in _TEXT_FORMATS:
        try:
            return datetime.datetime.strptime(stripped, date_format).date()
        except ValueError:
            pass
    try:
        moment = datetime.datetime.fromisoformat(stripped)
    except ValueError:
        raise ValueError(
            f"날짜를 해석할 수 없음: {text!r} (예: \"20220101\", \"2022-01-01\", datetime.date)"
        ) from None
    # a text with an offset ("Z", "+00:00", ...) names an instant, as an aware stamp does: its day in Seoul
    if moment.tzinfo is not None:
        moment = moment.astimezone(EXCHANGE_ZONE)
    return moment.date()


def _date2dt(date: DATE_IN | None) -> datetime.date:
    """A date input as a plain calendar date (an aware one, or a text with an offset: its date in Seoul); None is
    today in Seoul, the exchange's day."""
    if date is None:
        # the exchange's day whatever the host's zone, read off time.time (the clock date.today() reads) so that
        # a test can set it
        return datetime.datetime.fromtimestamp(time.time(), EXCHANGE_ZONE).date()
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
    """The start and the end of a period; a missing end is today in Seoul, a missing start 365 days before the
    end."""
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
    """The package's chart look, applied last to a finished chart; returns the same figure.

    A plain template, one hover label for all traces at a date and a spike line across the panels.
    An axis stepped one whole unit at a time (`dtick` "L1", the quantity held) keeps whole steps, but at most
    six ticks whatever the largest value, and fewer on a panel too short for six labels. The right margin
    leaves room for half the widest label drawn beside its point (`cliponaxis` False): such a label may stand
    on the last date, centred on it.
    """
    fig.update_layout(
        template="plotly_white",
        hovermode="x unified",
        margin=dict(l=40, r=max(20, _half_widest_label(fig) + 10), t=60, b=40),  # 10 pixels to spare
    )
    fig.update_xaxes(showspikes=True, spikemode="across", spikethickness=1)
    fig.for_each_yaxis(lambda axis: _thin_whole_ticks(fig, axis), selector=dict(dtick="L1"))
    return fig


def _thin_whole_ticks(fig: Any, axis: Any) -> None:
    """Whole steps on `axis`, as few as its traces' values and its panel's height need."""
    import numpy as np

    # "yaxis2" is drawn by the traces whose yaxis is "y2"; plotly leaves it None on those of "yaxis", and a trace
    # without the property (a 3D one) has no such axis at all
    anchor = "y" + axis.plotly_name.removeprefix("yaxis")
    shown = [
        np.asarray(trace.y, dtype=float)
        for trace in fig.data
        if hasattr(trace, "yaxis") and (trace.yaxis or "y") == anchor and getattr(trace, "y", None) is not None
    ]
    values = np.concatenate(shown) if shown else np.empty(0)
    values = values[np.isfinite(values)]
    span = float(values.max(initial=0.0) - values.min(initial=0.0))  # the axis reaches 0: the panel is filled to it

    bottom, top = axis.domain or (0, 1)
    plot_height = (fig.layout.height or _PLOTLY_HEIGHT) - fig.layout.margin.t - fig.layout.margin.b
    # whole pixels (55.99 is 56), one at least: a figure no taller than its margins has no room to step over
    panel_height = max(1, round(plot_height * (top - bottom)))
    axis.update(dtick=_whole_step(span, panel_height), tick0=0, tickformat=",d")


def _whole_step(span: float, panel_height: int) -> int:
    """The smallest whole step of 1, 2, 2.5 or 5 times a power of ten that draws at most six ticks over `span`,
    at least `_TICK_SPACING` pixels apart on a panel `panel_height` pixels high."""
    magnitude = 1
    while True:
        for mantissa in (1, 2, 2.5, 5):
            step = mantissa * magnitude
            if (
                step == int(step)
                and span // step + 1 <= _MAX_TICKS
                and step * panel_height >= _TICK_SPACING * span
            ):
                return int(step)
        magnitude *= 10


def _half_widest_label(fig: Any) -> int:
    """Half the width in pixels of the widest text of the traces drawn unclipped, estimated from its characters."""
    layout_size = fig.layout.font.size or 12  # plotly's default font size
    widest = 0.0
    for trace in fig.data:
        texts = getattr(trace, "text", None)
        if getattr(trace, "cliponaxis", None) is not False or texts is None:
            continue
        size = trace.textfont.size if isinstance(trace.textfont.size, int | float) else layout_size
        for text in [texts] if isinstance(texts, str) else texts:
            # a Korean syllable is about one em wide, a digit, letter or sign a little over half of one
            ems = sum(1.0 if unicodedata.east_asian_width(char) in ("W", "F") else 0.6 for char in str(text))
            widest = max(widest, ems * size)
    return math.ceil(widest / 2)
