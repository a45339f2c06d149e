"""Volatility and volume indicators: what sets them apart from the common convention."""

import numpy as np
import pandas as pd
import pandas_ta_classic
import pytest

import tulvan.analysis.stock.ta as indicators
from ta_reference import price_table
from test_ta_convention import ARGUMENT_TYPE, DF, Library, module_of

hwc, vp = indicators.hwc, indicators.vp
PROFILE = ["low_CLOSE", "mean_CLOSE", "high_CLOSE", "pos_VOLUME", "neg_VOLUME", "total_VOLUME"]


@pytest.mark.parametrize(
    "function, args, kwargs, error, message",
    [
        # hwc's coefficients are exactly floats or None: a whole number is refused
        (hwc, (DF,), {"na": 1}, TypeError, ARGUMENT_TYPE.format("na", "float", "int")),
        (hwc, (DF,), {"scaler": 1}, TypeError, ARGUMENT_TYPE.format("scaler", "float", "int")),
        (hwc, (DF, "CLOSE", None, None, None, "0.1"), {}, TypeError, ARGUMENT_TYPE.format("nd", "float", "str")),
        (hwc, (DF, "CLOSE", *[None] * 5, False, 9), {}, TypeError,
         "hwc() takes at most 8 positional arguments (9 given)"),
        (indicators.bbands, (DF, ["CLOSE"]), {}, TypeError, ARGUMENT_TYPE.format("column", "str", "list")),
        (indicators.donchian, (DF,), {"offset": 1.0}, TypeError, ARGUMENT_TYPE.format("offset", "int", "float")),
        # a plain float parameter is converted while binding, before any exact test
        (indicators.rvi, (DF, ("HIGH",), "14"), {"scalar": "x"}, TypeError, "must be real number, not str"),
        (indicators.thermo, (DF, None), {"short": None}, TypeError, "must be real number, not NoneType"),
        (indicators.ui, (DF,), {"scalar": 10**400}, OverflowError, "int too large to convert to float"),
        (indicators.thermo, (DF, ["HIGH", "LOW"], 20, 1, 2.0, 0.5, False, 8), {}, TypeError,
         "thermo() takes at most 7 positional arguments (8 given)"),
        # the volume family takes exact integers only
        (indicators.eom, (DF,), {"divisor": 100000000.0}, TypeError, ARGUMENT_TYPE.format("divisor", "int", "float")),
        (indicators.adosc, (DF,), {"fast": True}, TypeError, ARGUMENT_TYPE.format("fast", "int", "bool")),
        (indicators.nvi, (DF,), {"length": 13.0}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        (indicators.pvi, (DF,), {"initial": True}, TypeError, ARGUMENT_TYPE.format("initial", "int", "bool")),
        (vp, (DF,), {"width": 10.5}, TypeError, ARGUMENT_TYPE.format("width", "int", "float")),
        # the second positional argument is always the column list
        (indicators.kvo, (DF, 34), {}, TypeError, ARGUMENT_TYPE.format("columns", "list", "int")),
        (indicators.ad, (DF, [], False, 1), {}, TypeError, "ad() takes at most 3 positional arguments (4 given)"),
    ],
)
def test_wrong_calls_do_nothing(monkeypatch, function, args, kwargs, error, message):
    library = Library()
    monkeypatch.setattr(module_of(function), "ta", library)
    with pytest.raises(error) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == message
    assert library.calls == []


@pytest.mark.parametrize(
    "kwargs, column, keywords",
    [
        ({}, "CLOSE", dict(na=None, nb=None, nc=None, nd=None, scalar=None)),
        (dict(column="OPEN", na=0.3, scaler=2.0), "OPEN", dict(na=0.3, nb=None, nc=None, nd=None, scalar=2.0)),
        (dict(nb=0.2, nc=0.1, nd=0.05), "CLOSE", dict(na=None, nb=0.2, nc=0.1, nd=0.05, scalar=None)),
    ],
)
def test_hwc_hands_scaler_on_as_scalar(monkeypatch, kwargs, column, keywords):
    library = Library()
    monkeypatch.setattr(module_of(hwc), "ta", library)
    hwc(price_table(rows=20), **kwargs)
    [(name, (series,), passed)] = library.calls
    assert (name, series.name, passed) == ("hwc", column, keywords)


@pytest.mark.parametrize("scaler", [0.5, 2.0, 3.0])
def test_hwc_scaler_sets_the_channel_width(scaler):
    prices = price_table(rows=120)
    plain, scaled = hwc(prices), hwc(prices, scaler=scaler)
    pd.testing.assert_series_equal(scaled["HWM"], plain["HWM"])
    # without scaler the library's own width applies: one standard deviation
    for band in ("HWU", "HWL"):
        np.testing.assert_allclose(scaled[band] - scaled["HWM"], scaler * (plain[band] - plain["HWM"]), rtol=1e-12)


def date_labels(table):
    return table.set_index("DATE")


def labels_from_100(table):
    return table.iloc[100:]


@pytest.mark.parametrize("width", [10, 4])
@pytest.mark.parametrize("labelled", [lambda table: table, date_labels, labels_from_100],
                         ids=["range", "dates", "from-100"])
def test_vp_profile_joins_by_row_label(labelled, width):
    table = labelled(price_table(rows=246))
    profile = pandas_ta_classic.vp(table["CLOSE"], table["VOLUME"], width=width)
    result = vp(table, width=width)

    bins = list(range(width))
    added = [label for label in bins if label not in table.index]  # the table's rows first, in their order
    assert list(result.index) == [*table.index, *added]
    assert list(result.columns) == [*table.columns, *PROFILE]
    pd.testing.assert_frame_equal(result.loc[table.index, table.columns], table, check_dtype=False,
                                  check_index_type=False)
    assert result.loc[added, table.columns].isna().all().all()
    pd.testing.assert_frame_equal(result.loc[bins, PROFILE], profile.set_axis(bins), check_dtype=False,
                                  check_index_type=False)
    assert result.loc[[label for label in result.index if label not in bins], PROFILE].isna().all().all()
