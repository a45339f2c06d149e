import datetime
import inspect
import zoneinfo

import numpy as np
import pandas as pd
import plotly.graph_objects as go
import pytest
from plotly.subplots import make_subplots

import tulvan as tl
from result_tables import result_table, total_table, two_trades_table
from tulvan import _utils, api, types
from tulvan.utils import ticksize


def seoul_today():
    return datetime.datetime.now(zoneinfo.ZoneInfo("Asia/Seoul")).date()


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


@pytest.mark.parametrize("text", ["2023-03-06T20:00:00z", "2023-03-06 20:00z", "20230306T200000z",
                                  " 2023-03-06T20:00:00z "])
def test_date2dt_reads_a_lower_case_utc_offset_as_upper_case(text):
    # RFC 3339 allows either case
    assert _utils._date2dt(text) == datetime.date(2023, 3, 7)


@pytest.mark.parametrize(
    "instant, zone, today",
    [
        # 05:16 in Seoul: a host on UTC is still on the day before
        ("2023-01-02T20:16:00Z", "UTC", datetime.date(2023, 1, 3)),
        ("2023-01-02T14:59:59Z", "UTC", datetime.date(2023, 1, 2)),
        ("2023-01-02T15:00:00Z", "America/New_York", datetime.date(2023, 1, 3)),
        # 19:30 in Seoul, already the next day on the host
        ("2023-01-03T10:30:00Z", "Pacific/Kiritimati", datetime.date(2023, 1, 3)),
    ],
)
def test_today_is_the_exchanges_day_whatever_the_hosts_zone(host_clock, instant, zone, today):
    host_clock(instant, zone)
    assert _utils._date2dt(None) == today
    assert _utils._date2dt_startend(None, None) == (today - datetime.timedelta(days=365), today)


@pytest.mark.parametrize("value", ["2023-13-01", "yesterday", "", 20230102, 3.5, pd.NaT, [2023, 1, 2]])
def test_date2dt_refuses_what_it_cannot_read(value):
    with pytest.raises(ValueError, match="날짜를 해석할 수 없음"):
        _utils._date2dt(value)


@pytest.mark.parametrize(
    "start, end, expected",
    [
        (None, None, (seoul_today() - datetime.timedelta(days=365), seoul_today())),
        (None, "2024-03-01", (datetime.date(2023, 3, 2), datetime.date(2024, 3, 1))),  # leap year: 365 days, not a calendar year
        ("20230101", "20230131", (datetime.date(2023, 1, 1), datetime.date(2023, 1, 31))),
        ("20230101", None, (datetime.date(2023, 1, 1), seoul_today())),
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
        "TulvanUpperLimit", "TulvanLowerLimit", "TulvanDuplicatedSymbolInPort", "TulvanNotTradingDay",
    ]
    for name in names:
        category = getattr(types, name)
        assert issubclass(category, Warning) and category.__name__ == name and name in types.__all__
    assert _utils.DATE_IN is types.DATE_IN


class Answering:
    """A callable whose parameters bear `names`, as inspect.signature reads them."""

    def __init__(self, names):
        self.__signature__ = inspect.Signature(
            [inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD) for name in names])

    def __call__(self, *args):
        return None


@pytest.mark.parametrize("protocol, run", [
    (types.StockOrderFunction, lambda order: tl.backtest_stock_daily("005930", order)),
    (types.PortfolioOrderFunction, lambda order: tl.backtest_stock_port_daily(order)),
], ids=["one stock", "portfolio"])
def test_the_order_function_protocols_name_what_the_runs_check(market_doubles, protocol, run):
    market_doubles.serve({"005930": [("2023-01-02", 60_000, 2)]})
    names = list(inspect.signature(protocol.__call__).parameters)[1:]  # without self
    # the protocol's names pass the run's test: it goes on to ask for the period it was not given
    with pytest.raises(ValueError, match="^주문정보가 함수인 경우 반드시 날짜 입력$"):
        run(Answering(names))
    # each is the one the run asks for in its place
    for i, name in enumerate(names):
        with pytest.raises(ValueError, match=f"인수이름이 {name} 아님$"):
            run(Answering([*names[:i], "other", *names[i + 1:]]))


# The package's chart settings, on real charts (the chart's own figure is tested in test_backtest_plot.py).

PLOTLY_HEIGHT, PLOTLY_FONT_SIZE = 450, 12  # what plotly draws without a height or a font size of its own


def holding(shares):
    """A stock's result table that holds `shares` on its first two days."""
    return two_trades_table().assign(POSITION=[shares, shares, 0, 0, 0, 0])


@pytest.mark.parametrize("height", [800, None, 1600])
@pytest.mark.parametrize("shares", [1, 7, 105, 10_000])
def test_the_quantity_panel_has_a_few_whole_share_ticks(shares, height):
    fig = tl.backtest_plot_stock_daily(holding(shares), height=height)
    axis = fig.layout.yaxis2
    step = axis.dtick
    assert type(step) is int and step >= 1
    assert (axis.tick0, axis.tickformat) == (0, ",d")
    # the panel runs from 0 to the holding: some tick above 0, at most six in all
    assert 2 <= shares // step + 1 <= 6
    # and its labels stand a line of text apart
    plot_height = (fig.layout.height or PLOTLY_HEIGHT) - fig.layout.margin.t - fig.layout.margin.b
    panel_height = plot_height * (axis.domain[1] - axis.domain[0])
    assert step / shares * panel_height >= PLOTLY_FONT_SIZE


@pytest.mark.parametrize("height", [10, 80, 100])
def test_a_chart_no_taller_than_its_margins_still_gets_whole_ticks(height):
    # no room for a second label: one step spans the holding
    fig = tl.backtest_plot_stock_daily(holding(105), height=height)
    assert type(fig.layout.yaxis2.dtick) is int and fig.layout.yaxis2.dtick > 105


def test_the_holding_of_105_shares():
    # share by share, 106 labels and grid lines in a panel 56 pixels high
    assert tl.backtest_plot_stock_daily(holding(105)).layout.yaxis2.dtick == 50  # 0, 50, 100


def test_each_whole_step_axis_is_ticked_by_its_own_traces():
    fig = make_subplots(rows=2, cols=1)
    fig.add_trace(go.Scatter(y=[0, 3]), row=1, col=1)
    fig.add_trace(go.Scatter(y=[0, 40_000, None]), row=2, col=1)
    fig.update_layout(height=800, yaxis={"dtick": "L1"}, yaxis2={"dtick": "L1"})
    assert _utils._modify_fig_config(fig) is fig
    assert (fig.layout.yaxis.dtick, fig.layout.yaxis2.dtick) == (1, 10_000)


def test_traces_on_the_first_axis_tick_it():
    # plotly leaves yaxis None on a trace drawn on "y"; a 3D trace has a y but no such axis
    fig = go.Figure([go.Scatter(y=[0, 105]), go.Scatter(y=[0, 40_000], yaxis="y2"),
                     go.Scatter3d(x=[0], y=[10**6], z=[0])])
    fig.update_layout(yaxis={"dtick": "L1"}, yaxis2={"dtick": "L1", "overlaying": "y", "side": "right"})
    assert fig.data[0].yaxis is None
    _utils._modify_fig_config(fig)
    assert (fig.layout.yaxis.dtick, fig.layout.yaxis2.dtick) == (20, 10_000)


def test_only_the_quantity_axis_is_changed():
    # a "TOTAL" chart has no quantity panel: its second panel is the realised profit
    total = tl.backtest_plot_stock_daily(total_table())
    assert [(total.layout[axis].dtick, total.layout[axis].tickformat) for axis in ["yaxis", "yaxis2", "yaxis3"]] == [
        (None, ",d"), (None, ",d"), (None, ",d"),
    ]
    stock = tl.backtest_plot_stock_daily(two_trades_table())
    assert [stock.layout[axis].dtick for axis in ["yaxis", "yaxis3", "yaxis4", "yaxis5"]] == [None] * 4


# Widths in pixels of labels as Chromium draws them in plotly's 12-pixel font, measured once: DejaVu Sans with
# Noto Sans CJK for the Korean, the wider of the fonts tried.
LABEL_WIDTHS = {"최종수익: 1,544,373": 113.1, "최고자산가치: 11,544,373": 142.8}


@pytest.mark.parametrize("symbol", ["005930", "TOTAL"])
def test_the_labels_on_the_last_date_stay_inside_the_figure(symbol):
    # a run that ends on its highest value: the final result's label and the highest value's stand on the
    # last date, centred on it, so half of each reaches past the plot into the right margin
    df = result_table(
        ["2023-04-03", "2023-04-04"], symbol=symbol, CASH=[10_000_000, 10_000_000],
        TOTAL_VALUE=[10_000_000, 11_544_373], PROFIT=[0, 1_544_373], HIGHWATERMARK=[10_000_000, 11_544_373],
    )
    fig = tl.backtest_plot_stock_daily(df)
    final, marks = fig.data[-2:]
    assert [final.text[0], marks.text[0]] == list(LABEL_WIDTHS)
    assert final.x[0] == marks.x[0] == pd.Timestamp("2023-04-04")
    assert fig.layout.margin.r >= max(LABEL_WIDTHS.values()) / 2
