"""Momentum and trend indicators: what reaches the library, and the calls refused before it is reached.

The reference table (ta_reference.py) compares their results with the library's;
a result cannot show a keyword the library ignores at that value (psar's
factors of 0.0), an int handed on where a float is due, nor a value passed
through untested, so the calls are also recorded here.
"""

import pandas as pd
import pytest

import tulvan.analysis.stock.ta as indicators
from ta_reference import HLC, MOMENTUM, TABLES, TREND, case
from test_ta_convention import ARGUMENT_TYPE, DF, Library, a_series, module_of

# Values the wrappers pass on without looking at them.
PASSED_THROUGH = [
    case("qstick", dict(ma="wma"), ["OPEN", "CLOSE"], length=10, ma="wma"),
    case("qstick", dict(ma=5), ["OPEN", "CLOSE"], length=10, ma=5),
    case("decay", dict(mode=None), ["CLOSE"], length=5, mode=None),
    case("decreasing", dict(strict=1, asint="yes"), ["CLOSE"], length=1, strict=1, asint="yes"),
    case("increasing", dict(strict=[], asint=None), ["CLOSE"], length=1, strict=[], asint=None),
    case("dpo", dict(centered=0), ["CLOSE"], length=20, centered=0),
    # any number of names, each a positional series in list order
    case("aroon", dict(columns=["LOW", "HIGH", "LOW"]), ["LOW", "HIGH", "LOW"], length=10, scalar=100),
    case("mom", dict(columns=[]), [], offset=0),
]


def typed(keywords):
    return {name: (type(value), value) for name, value in keywords.items()}


@pytest.mark.parametrize("case", MOMENTUM + TREND + PASSED_THROUGH, ids=str)
def test_the_library_receives_the_series_and_keywords_exactly(monkeypatch, case):
    wrapper = getattr(indicators, case.function)
    library = Library()
    monkeypatch.setattr(module_of(wrapper), "ta", library)
    table = TABLES[case.table]()
    wrapper(table, **case.kwargs)
    [(name, series, keywords)] = library.calls
    assert name == case.function
    assert [item.name for item in series] == list(case.inputs)
    assert all(item.equals(table[item.name]) for item in series)
    # floats arrive as floats (100 as 100.0), ints and untested values as given
    assert typed(keywords) == typed(case.keywords)


@pytest.mark.parametrize(
    "function, args, kwargs, error, message",
    [
        # counts: at least df, at most every parameter with inplace
        ("rsi", (), {}, TypeError, "rsi() takes at least 1 positional argument (0 given)"),
        ("rsi", (DF, "CLOSE", 14, 100.0, 1, False, 7), {}, TypeError,
         "rsi() takes at most 6 positional arguments (7 given)"),
        ("pgo", (DF, HLC, 0, False, 5), {}, TypeError, "pgo() takes at most 4 positional arguments (5 given)"),
        ("ttm_trend", (DF, HLC, 6, False, 5), {}, TypeError,
         "ttm_trend() takes at most 4 positional arguments (5 given)"),
        ("adx", (DF, HLC, 14, 14, 100.0, 1, False, 8), {}, TypeError,
         "adx() takes at most 7 positional arguments (8 given)"),
        ("vhf", (DF, "CLOSE", 28, False, 5), {}, TypeError, "vhf() takes at most 4 positional arguments (5 given)"),
        ("tsi", (DF,), {"length": 3}, TypeError, "tsi() got an unexpected keyword argument 'length'"),
        ("chop", (DF,), {"length": 3}, TypeError, "chop() got an unexpected keyword argument 'length'"),
        # integers are exactly int: aroon's scalar too, unlike the float scalar of adx and chop
        ("aroon", (DF,), {"scalar": 100.0}, TypeError, ARGUMENT_TYPE.format("scalar", "int", "float")),
        ("aroon", (DF,), {"scalar": True}, TypeError, ARGUMENT_TYPE.format("scalar", "int", "bool")),
        ("rsi", (DF,), {"length": 14.0}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        ("rsi", (DF,), {"length": True}, TypeError, ARGUMENT_TYPE.format("length", "int", "bool")),
        ("adx", (DF,), {"lensig": 14.0}, TypeError, ARGUMENT_TYPE.format("lensig", "int", "float")),
        ("cksp", (DF,), {"q": True}, TypeError, ARGUMENT_TYPE.format("q", "int", "bool")),
        ("amat", (DF,), {"slow": 21.0}, TypeError, ARGUMENT_TYPE.format("slow", "int", "float")),
        ("vhf", (DF,), {"length": None}, TypeError, ARGUMENT_TYPE.format("length", "int", "NoneType")),
        ("decay", (DF,), {"length": 5.0, "mode": object()}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        # the input is exactly a str or a list; a positional int after df lands on columns
        ("rsi", (DF,), {"column": None}, TypeError, ARGUMENT_TYPE.format("column", "str", "NoneType")),
        ("stoch", (DF, ("HIGH", "LOW", "CLOSE")), {}, TypeError, ARGUMENT_TYPE.format("columns", "list", "tuple")),
        ("stoch", (DF, 14, 3, 3), {}, TypeError, ARGUMENT_TYPE.format("columns", "list", "int")),
        ("qstick", (DF, ["OPEN", "CLOSE"], 10.0), {}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        # a float that is no real number fails first, whatever else is wrong
        ("rsi", (DF,), {"column": None, "scalar": "x"}, TypeError, "must be real number, not str"),
        ("psar", (DF, ("HIGH",)), {"af0": "x"}, TypeError, "must be real number, not str"),
        ("chop", (DF,), {"atr_length": 1.5, "scalar": None}, TypeError, "must be real number, not NoneType"),
        ("cci", (DF,), {"c": 10**400}, OverflowError, "int too large to convert to float"),
    ],
)
def test_refused_calls_never_reach_the_library(monkeypatch, function, args, kwargs, error, message):
    wrapper = getattr(indicators, function)
    library = Library(a_series)
    monkeypatch.setattr(module_of(wrapper), "ta", library)
    with pytest.raises(error) as caught:
        wrapper(*args, **kwargs)
    assert str(caught.value) == message
    assert library.calls == []


@pytest.mark.parametrize("inplace", [False, True])
def test_a_column_indicator_joins_a_new_table_and_repeats_its_label(inplace):
    prices = TABLES["prices"]()
    before = prices.copy()
    once = indicators.rsi(prices, inplace=inplace)
    twice = indicators.rsi(once, inplace=inplace)
    pd.testing.assert_frame_equal(prices, before)
    assert list(once.columns) == [*prices.columns, "RSI_14"]
    assert list(twice.columns) == [*prices.columns, "RSI_14", "RSI_14"]


def test_columns_are_selected_in_list_order_before_the_library_runs(monkeypatch):
    prices = TABLES["prices"]().drop(columns=["HIGH", "LOW"])
    for wrapper in (indicators.aroon, indicators.vortex):
        library = Library(a_series)
        monkeypatch.setattr(module_of(wrapper), "ta", library)
        with pytest.raises(KeyError) as caught:
            wrapper(prices)
        assert caught.value.args == ("HIGH",) and library.calls == []
    assert list(indicators.qstick(prices).columns[-1:]) == ["QS_10"]
