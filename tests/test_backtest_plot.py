"""The chart of a backtest result table: a real plotly figure, read through fig.to_dict()."""

import base64
import inspect
import json
import math

import numpy as np
import pandas as pd
import plotly.graph_objects as go
import pytest

import tulvan as tl
from result_tables import result_table, total_table, two_trades_table
from tulvan.analysis.stock.backtest import refem

RED, BLUE, BLACK = "#DC143C", "#00008B", "#000000"
OUTLINE = {"color": "white", "width": 1}
STOCK_DATES = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06", "2023-01-09"]


@pytest.fixture
def draw(monkeypatch):
    """Draws a chart as a dict, with the package's chart settings left out (they are tested apart)."""
    monkeypatch.setattr(refem, "_modify_fig_config", lambda fig: fig)

    def draw(df, *args, **kwargs):
        fig = refem.backtest_plot_stock_daily(df, *args, **kwargs)
        assert isinstance(fig, go.Figure)
        return fig.to_dict()

    return draw


def values(array):
    """The values of an array of to_dict(): plotly packs numeric arrays as typed base64 data."""
    if isinstance(array, dict):
        return np.frombuffer(base64.b64decode(array["bdata"]), dtype=array["dtype"]).tolist()
    return list(array)


def dates(array):
    return [f"{pd.Timestamp(value):%Y-%m-%d}" for value in values(array)]


def traces(chart):
    return [(trace["type"], trace["name"], trace["yaxis"]) for trace in chart["data"]]


def row_shares(chart, rows):
    axes = ["yaxis"] + [f"yaxis{row}" for row in range(2, rows + 1)]
    heights = [chart["layout"][axis]["domain"][1] - chart["layout"][axis]["domain"][0] for axis in axes]
    return [height / sum(heights) for height in heights]


def test_stock_chart_has_five_panels_and_ten_traces(draw):
    chart = draw(two_trades_table())
    layout = chart["layout"]
    assert [note["text"] for note in layout["annotations"]] == ["가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"]
    assert row_shares(chart, 5) == pytest.approx([0.2, 0.1, 0.2, 0.2, 0.3])
    assert traces(chart) == [
        ("scatter", "가격", "y"), ("scatter", "매수", "y"), ("scatter", "매도", "y"), ("scatter", "잔고수량", "y2"),
        ("scatter", "잔고가치", "y3"), ("bar", "실현손익", "y4"), ("scatter", "총자산가치", "y5"),
        ("scatter", "최고자산가치", "y5"), ("bar", "최종손익", "y5"), ("scatter", "", "y5"),
    ]
    # one date axis, the bottom panel's, under every trace
    assert {trace["xaxis"] for trace in chart["data"]} == {"x5"}
    assert layout["xaxis"]["showticklabels"] is False
    assert layout["xaxis5"].items() >= {"showticklabels": True, "tickformat": "%Y-%m-%d", "hoverformat": "%Y-%m-%d"}.items()
    assert [layout[axis].get("tickformat") for axis in ["yaxis", "yaxis2", "yaxis3", "yaxis4", "yaxis5"]] == [
        ",d", None, ",d", ",d", ",d",
    ]
    assert layout["yaxis2"]["dtick"] == "L1"  # whole-share steps on the quantity panel


def test_total_chart_has_the_last_three_panels(draw):
    chart = draw(total_table())
    layout = chart["layout"]
    assert [note["text"] for note in layout["annotations"]] == ["잔고가치", "실현손익", "총자산가치"]
    assert row_shares(chart, 3) == pytest.approx([0.3, 0.3, 0.4])
    assert traces(chart) == [
        ("scatter", "잔고가치", "y"), ("bar", "실현손익", "y2"), ("scatter", "총자산가치", "y3"),
        ("scatter", "최고자산가치", "y3"), ("bar", "최종손익", "y3"), ("scatter", "", "y3"),
    ]
    assert {trace["xaxis"] for trace in chart["data"]} == {"x3"}
    assert "xaxis4" not in layout and "yaxis4" not in layout
    assert layout["xaxis3"]["tickformat"] == "%Y-%m-%d"
    assert [layout[axis]["tickformat"] for axis in ["yaxis", "yaxis2", "yaxis3"]] == [",d", ",d", ",d"]
    assert "dtick" not in layout["yaxis2"]


def test_layout(draw):
    layout = draw(two_trades_table())["layout"]
    assert layout["title"] == {"text": "백테스트 결과: 005930, 2023-01-02~2023-01-09", "x": 0.5, "y": 0.98}
    assert (layout["height"], "width" in layout) == (800, False)
    assert layout["margin"] == {"t": 80, "l": 25, "r": 25, "b": 25}
    assert (layout["showlegend"], layout["hovermode"]) == (False, "x unified")
    assert layout["uniformtext"] == {"minsize": 12, "mode": "show"}


def test_price_panel_marks_buys_and_sells_at_their_fill_prices(draw):
    price, buys, sells, _ = draw(two_trades_table())["data"][:4]
    assert (price["mode"], price["marker"]) == ("lines", {"color": BLACK})
    assert dates(price["x"]) == STOCK_DATES
    assert values(price["y"]) == [10000, 10500, 11000, 9000, 8500, 9000]
    assert (dates(buys["x"]), values(buys["y"])) == (["2023-01-02"], [10010])
    assert (dates(sells["x"]), values(sells["y"])) == (["2023-01-04", "2023-01-06"], [10990, 8490])
    assert buys["mode"] == sells["mode"] == "markers"
    assert buys["marker"] == {"symbol": "triangle-up", "color": RED, "size": 12, "line": OUTLINE}
    assert sells["marker"] == {"symbol": "triangle-down", "color": BLUE, "size": 12, "line": OUTLINE}


def test_holding_panels(draw):
    position, held_value = draw(two_trades_table())["data"][3:5]
    assert values(position["y"]) == [50, 50, 20, 20, 0, 0]
    assert position["line"] == {"shape": "hv", "color": BLACK}
    assert (position["fill"], position["fillcolor"]) == ("tozeroy", "lightgray")
    # the value line breaks on the days nothing is held
    assert values(held_value["y"])[:4] == [500000, 525000, 220000, 180000]
    assert all(math.isnan(value) for value in values(held_value["y"])[4:])
    assert held_value["line"] == {"shape": "hv", "color": BLACK}


def test_realised_profit_bars(draw):
    bars = draw(two_trades_table())["data"][5]
    assert values(bars["y"]) == [-76, 0, 28756, 0, -30731, 0]
    assert bars["text"] == ["-76", "", "28,756", "", "-30,731", ""]
    assert bars["marker"]["color"] == [BLUE, BLUE, RED, BLUE, BLUE, BLUE]
    assert (bars["width"], bars["textposition"], bars["cliponaxis"]) == (432000000, "outside", False)


def test_total_value_panel_takes_its_marks_from_the_statistics(draw):
    total, watermark, final, marks = draw(two_trades_table())["data"][6:]
    assert values(total["y"]) == [999424, 1024424, 1048480, 1008480, 997949, 997949]
    assert values(watermark["y"]) == [1000000, 1024424, 1048480, 1048480, 1048480, 1048480]
    assert watermark["line"] == {"shape": "hv", "dash": "dash", "color": RED}
    # the final result: a bar from the initial cash down by the loss, on the last day
    assert (dates(final["x"]), final["y"], final["base"]) == (["2023-01-09"], [-2051], [1000000])
    assert (final["width"], final["textposition"], final["cliponaxis"]) == (864000000, "outside", False)
    # the highest value, and the largest drawdown hung below it on its own date
    assert dates(marks["x"]) == ["2023-01-04", "2023-01-06"]
    assert marks["y"] == [1048480, 1048480 - 50531]
    assert marks["text"] == ["최고자산가치: 1,048,480", "MDD: -50,531"]
    assert marks["textposition"] == ["top center", "bottom center"]
    assert marks["marker"] == {
        "symbol": ["triangle-up", "triangle-down"], "color": [RED, BLUE], "size": 12, "line": OUTLINE,
    }
    assert (marks["mode"], marks["cliponaxis"]) == ("markers+text", False)


@pytest.mark.parametrize(
    "profit, colour, text",
    [
        (1234, RED, "최종수익: 1,234"),
        (0, BLUE, "최종수익: 0"),  # no loss in the text, but no gain in the colour
        (-1234, BLUE, "최종손실: -1,234"),
    ],
)
def test_final_result_bar(draw, profit, colour, text):
    df = result_table(
        ["2023-04-03", "2023-04-04"], CASH=[10000, 10000], TOTAL_VALUE=[10000, 10000 + profit],
        PROFIT=[0, profit], HIGHWATERMARK=[10000, max(10000, 10000 + profit)],
    )
    final = draw(df)["data"][8]
    assert (final["y"], final["base"]) == ([profit], [10000])
    assert (final["marker"]["color"], final["text"]) == ([colour], [text])


def test_a_table_without_trades_still_has_both_marker_traces(draw):
    df = result_table(["2023-02-01", "2023-02-02"], PRICE=[500, 520], CASH=[100, 100], TOTAL_VALUE=[100, 100])
    buys, sells = draw(df)["data"][1:3]
    assert (buys["name"], values(buys["x"]), values(buys["y"])) == ("매수", [], [])
    assert (sells["name"], values(sells["x"]), values(sells["y"])) == ("매도", [], [])


@pytest.mark.parametrize(
    "arguments, title, height, width",
    [
        ({"title": "나의 백테스트"}, "나의 백테스트", 800, None),
        ({"title": ""}, "", 800, None),
        ({"height": None}, "백테스트 결과: TOTAL, 2023-03-02~2023-03-06", None, None),
        ({"height": 300, "width": 640}, "백테스트 결과: TOTAL, 2023-03-02~2023-03-06", 300, 640),
    ],
)
def test_title_and_size(draw, arguments, title, height, width):
    layout = draw(total_table(), **arguments)["layout"]
    assert (layout["title"]["text"], layout.get("height"), layout.get("width")) == (title, height, width)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"height": 0}, ValueError, "height: 양수가 아님"),
        ({"height": -5}, ValueError, "height: 양수가 아님"),
        ({"width": 0}, ValueError, "width: 양수가 아님"),
        ({"height": 0, "width": -1}, ValueError, "height: 양수가 아님"),
        ({"title": 5}, TypeError, "Argument 'title' has incorrect type (expected str, got int)"),
        ({"height": True}, TypeError, "Argument 'height' has incorrect type (expected int, got bool)"),
        ({"height": 800.0}, TypeError, "Argument 'height' has incorrect type (expected int, got float)"),
        ({"width": "640"}, TypeError, "Argument 'width' has incorrect type (expected int, got str)"),
        # the types are tested in parameter order, before the body
        ({"title": 5, "height": 0}, TypeError, "Argument 'title' has incorrect type (expected str, got int)"),
    ],
)
def test_argument_errors(arguments, error, message):
    with pytest.raises(error) as raised:
        refem.backtest_plot_stock_daily(two_trades_table(), **arguments)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: result_table([]), KeyError),  # no row 0 to take the stock code from
        (lambda: two_trades_table().drop(columns="HIGHWATERMARK"), KeyError),
        (lambda: two_trades_table().astype({"DATE": str}), AttributeError),  # dates that are texts
    ],
)
def test_tables_it_cannot_draw(make, error):
    with pytest.raises(error):
        refem.backtest_plot_stock_daily(make())


def test_the_package_chart_settings_are_applied_last(monkeypatch):
    handed = []
    finished = object()

    def modify(fig):
        handed.append(fig.to_dict())
        return finished

    monkeypatch.setattr(refem, "_modify_fig_config", modify)
    assert refem.backtest_plot_stock_daily(two_trades_table()) is finished
    assert len(handed) == 1 and len(handed[0]["data"]) == 10
    assert {trace["xaxis"] for trace in handed[0]["data"]} == {"x5"}  # after the traces were moved


def test_the_chart_renders_to_html(tmp_path):
    fig = tl.backtest_plot_stock_daily(two_trades_table())
    page = tmp_path / "chart.html"
    fig.write_html(page, include_plotlyjs=False)
    text = page.read_text(encoding="utf-8")
    # the page holds the figure as JSON, which escapes the Korean texts
    for shown in ["백테스트 결과: 005930, 2023-01-02~2023-01-09", "최종손실: -2,051", "MDD: -50,531"]:
        assert json.dumps(shown)[1:-1] in text


def test_the_table_is_not_changed():
    df = two_trades_table()
    before = df.copy()
    refem.backtest_plot_stock_daily(df)
    pd.testing.assert_frame_equal(df, before)


def test_signature():
    assert tl.backtest_plot_stock_daily is refem.backtest_plot_stock_daily
    assert str(inspect.signature(refem.backtest_plot_stock_daily)) == (
        "(df_result: 'pd.DataFrame', title: 'Optional[str]' = None, height: 'Optional[int]' = 800, "
        "width: 'Optional[int]' = None) -> 'go.Figure'"
    )
