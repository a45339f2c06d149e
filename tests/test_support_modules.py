import datetime
import zoneinfo

import numpy as np
import pandas as pd
import pytest

from tulvan import _utils, api, types
from tulvan.utils import ticksize

TODAY = datetime.date.today


@pytest.fixture
def environment(monkeypatch):
    monkeypatch.setenv("TULVAN_API_ID", "someone")
    monkeypatch.setenv("TULVAN_API_KEY", "s3cret-key")
    api.clear_api()
    yield monkeypatch
    api.clear_api()


def test_credentials_come_from_the_environment_at_each_call(environment):
    assert api.get_api() == ("someone", "s3cret-key")
    environment.setenv("TULVAN_API_KEY", "rotated")
    assert api.get_api()[1] == "rotated"


@pytest.mark.parametrize(
    "unset, named",
    [
        (["TULVAN_API_ID"], "TULVAN_API_ID"),
        (["TULVAN_API_KEY"], "TULVAN_API_KEY"),
        (["TULVAN_API_ID", "TULVAN_API_KEY"], "TULVAN_API_ID and TULVAN_API_KEY"),
    ],
)
def test_missing_credentials_name_the_variables(environment, unset, named):
    for name in unset:
        environment.delenv(name)
    with pytest.raises(RuntimeError, match=named):
        api.get_api()


def test_set_api_overrides_the_environment_and_masks_the_key(environment):
    api.set_api("mine", "hidden-key")
    pair = api.get_api()
    assert pair == ("mine", "hidden-key")
    assert "hidden-key" not in repr(pair) and "hidden-key" not in repr(pair[1])
    api.clear_api()
    assert api.get_api()[0] == "someone"


@pytest.mark.parametrize(
    "value, expected",
    [
        ("20220101", datetime.date(2022, 1, 1)),
        ("2023-01-02", datetime.date(2023, 1, 2)),
        ("2023/01/02", datetime.date(2023, 1, 2)),
        ("2023.01.02", datetime.date(2023, 1, 2)),
        ("2023-01-02 15:30:00", datetime.date(2023, 1, 2)),
        (datetime.date(2023, 1, 2), datetime.date(2023, 1, 2)),
        (datetime.datetime(2023, 1, 2, 23, 59), datetime.date(2023, 1, 2)),
        (pd.Timestamp("2023-01-02 09:00"), datetime.date(2023, 1, 2)),
        (np.datetime64("2023-01-02"), datetime.date(2023, 1, 2)),
        # an aware date is the day it names at the exchange, in Seoul
        (pd.Timestamp("2023-01-01 15:00", tz="UTC"), datetime.date(2023, 1, 2)),
        (pd.Timestamp("2023-01-02 23:00", tz="Asia/Seoul"), datetime.date(2023, 1, 2)),
        (datetime.datetime(2023, 1, 2, 11, tzinfo=zoneinfo.ZoneInfo("America/New_York")), datetime.date(2023, 1, 3)),
    ],
)
def test_date2dt_gives_plain_dates(value, expected):
    result = _utils._date2dt(value)
    assert result == expected and type(result) is datetime.date


@pytest.mark.parametrize(
    "text, expected",
    [
        # a text with an offset names an instant: the day it is in Seoul, as for the time stamp it names
        ("2023-03-06T20:00:00Z", datetime.date(2023, 3, 7)),
        ("2023-03-06T20:00:00+00:00", datetime.date(2023, 3, 7)),
        ("2023-03-06T14:59:59+00:00", datetime.date(2023, 3, 6)),
        ("2023-03-06T05:00:00-10:00", datetime.date(2023, 3, 7)),
        ("2023-03-06T20:00:00+09:00", datetime.date(2023, 3, 6)),
        ("2023-03-06 23:30+10:00", datetime.date(2023, 3, 6)),
        ("20230306T200000Z", datetime.date(2023, 3, 7)),
        # without one: its own date
        ("2023-03-06T20:00:00", datetime.date(2023, 3, 6)),
    ],
)
def test_date2dt_reads_a_text_by_the_day_it_names_in_seoul(text, expected):
    assert _utils._date2dt(text) == expected
    assert _utils._date2dt(pd.Timestamp(text)) == expected
    assert _utils._date2dt(datetime.datetime.fromisoformat(text)) == expected


def test_date2dt_of_none_is_today():
    assert _utils._date2dt(None) == TODAY()


@pytest.mark.parametrize("value", ["2023-13-01", "yesterday", "", 20230102, 3.5, pd.NaT, [2023, 1, 2]])
def test_date2dt_refuses_what_it_cannot_read(value):
    with pytest.raises(ValueError, match="날짜를 해석할 수 없음"):
        _utils._date2dt(value)


@pytest.mark.parametrize(
    "start, end, expected",
    [
        (None, None, (TODAY() - datetime.timedelta(days=365), TODAY())),
        (None, "2024-03-01", (datetime.date(2023, 3, 2), datetime.date(2024, 3, 1))),  # leap year: 365 days, not a calendar year
        ("20230101", "20230131", (datetime.date(2023, 1, 1), datetime.date(2023, 1, 31))),
        ("20230101", None, (datetime.date(2023, 1, 1), TODAY())),
        ("2023-01-01T15:00:00Z", "2023-01-31T05:00:00-10:00", (datetime.date(2023, 1, 2), datetime.date(2023, 2, 1))),
    ],
)
def test_date2dt_startend(start, end, expected):
    assert _utils._date2dt_startend(start, end) == expected


@pytest.mark.parametrize(
    "price, up, step",
    [
        (1, True, 1), (1_999, True, 1), (2_000, True, 5), (2_000, False, 1), (2_001, False, 5),
        (4_995, True, 5), (5_000, True, 10), (5_000, False, 5), (19_990, True, 10), (20_000, True, 50),
        (20_000, False, 10), (49_950, True, 50), (50_000, True, 100), (50_000, False, 50),
        (199_900, True, 100), (200_000, True, 500), (200_000, False, 100), (500_000, True, 1_000),
        (500_000, False, 500), (3_000_000, False, 1_000), (np.int64(70_000), True, 100),
    ],
)
def test_ticksize_schedule(price, up, step):
    assert ticksize(price, up=up) == step


@pytest.mark.parametrize("price, error", [(-1, ValueError), (float("nan"), ValueError), ("100", TypeError), (True, TypeError)])
def test_ticksize_refuses_bad_prices(price, error):
    with pytest.raises(error):
        ticksize(price)


def test_warning_categories():
    names = [
        "TulvanInvalidSymbol", "TulvanNotAllowLoan", "TulvanNotAllowShort",
        "TulvanUpperLimit", "TulvanLowerLimit", "TulvanDuplicatedSymbolInPort",
    ]
    for name in names:
        category = getattr(types, name)
        assert issubclass(category, Warning) and category.__name__ == name
    assert _utils.DATE_IN is types.DATE_IN


def test_modify_fig_config_returns_a_figure():
    import plotly.graph_objects as go

    fig = go.Figure(go.Scatter(x=[1, 2], y=[3, 4]))
    assert isinstance(_utils._modify_fig_config(fig), go.Figure)
