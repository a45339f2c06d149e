"""Rolling statistics, performance series, comparison and crossing signals: their documentation, the
calls they accept and refuse, what reaches the library, and where the result lands.

The values themselves are compared with the library in test_ta_reference.py; the crossing flags
are worked out by hand in test_ta_crossing.py.
"""

import doctest
import inspect

import pandas as pd
import pytest

import tulvan.analysis.stock.ta as indicators
from ta_reference import price_table
from test_ta_convention import ARGUMENT_TYPE, Library, a_series, module_of

above, above_value, below, below_value, cross, cross_value = (
    indicators.above, indicators.above_value, indicators.below, indicators.below_value, indicators.cross,
    indicators.cross_value)
drawdown, log_return, percent_return = indicators.drawdown, indicators.log_return, indicators.percent_return
entropy, kurtosis, median, quantile, skew, stdev, zscore = (
    indicators.entropy, indicators.kurtosis, indicators.median, indicators.quantile, indicators.skew,
    indicators.stdev, indicators.zscore)


@pytest.fixture
def prices():
    return price_table(rows=40)


SIGNALS = ["entropy", "kurtosis", "mad", "median", "quantile", "skew", "stdev", "variance", "zscore", "log_return",
           "percent_return", "drawdown", "above", "below", "above_value", "below_value", "cross", "cross_value"]


@pytest.mark.parametrize("name", SIGNALS)
def test_the_documentation_opens_with_its_title_and_ends_with_a_session(name):
    documentation = getattr(indicators, name).__doc__
    assert not documentation.startswith("\n")
    lines = inspect.cleandoc(documentation).splitlines()
    session = lines[lines.index("##### 예제 코드") + 1:]
    assert ">>> import tulvan as tl" in session and any(f"tl.{name}(df" in line for line in session)


@pytest.mark.parametrize(
    "function, signature",
    [
        (quantile, "(df: 'pd.DataFrame', column: 'str' = 'CLOSE', length: 'int' = 30, q: 'float' = 0.0, "
                   "inplace: 'bool' = False) -> 'pd.DataFrame'"),
        (log_return, "(df: 'pd.DataFrame', column: 'str' = 'CLOSE', length: 'int' = 1, cumulative: 'bool' = False, "
                     "inplace: 'bool' = False) -> 'pd.DataFrame'"),
        (below, "(df: 'pd.DataFrame', column_a: 'str', column_b: 'str', out_column: 'str' = 'BELOW', "
                "inplace: 'bool' = False) -> 'pd.DataFrame'"),
        (cross_value, "(df: 'pd.DataFrame', column: 'str', value: 'float', out_column_up: 'str' = 'CROSS_UP', "
                      "out_column_down: 'str' = 'CROSS_DOWN', inplace: 'bool' = False) -> 'pd.DataFrame'"),
    ],
)
def test_signature(function, signature):
    assert str(inspect.signature(function)) == signature


@pytest.mark.parametrize("function", [above, below, above_value, below_value, cross, cross_value])
def test_the_documented_example_runs_as_written(function):
    example = doctest.DocTestParser().get_doctest(function.__doc__, {}, function.__name__, None, 0)
    runner = doctest.DocTestRunner(verbose=False)
    assert example.examples
    assert runner.run(example) == (0, len(example.examples))


class Untouched:
    """A table that fails the test if a call reads or copies it."""

    def __getattr__(self, name):
        raise AssertionError(f"the table was used: {name}")

    __getitem__ = __getattr__


DF = Untouched()
NAME = type("Name", (str,), {})


@pytest.mark.parametrize(
    "function, args, kwargs, error, message",
    [
        # counts: df (and the two inputs of the comparisons) required; at most every parameter
        (entropy, (), {}, TypeError, "entropy() takes at least 1 positional argument (0 given)"),
        (stdev, (DF, "CLOSE", 30, False, 5), {}, TypeError, "stdev() takes at most 4 positional arguments (5 given)"),
        (quantile, (DF, "CLOSE", 30, 0.5, False, 6), {}, TypeError,
         "quantile() takes at most 5 positional arguments (6 given)"),
        (log_return, (DF, "CLOSE", 1, False, False, 6), {}, TypeError,
         "log_return() takes at most 5 positional arguments (6 given)"),
        (drawdown, (DF, "CLOSE", False, 4), {}, TypeError, "drawdown() takes at most 3 positional arguments (4 given)"),
        (above, (DF,), {"column_b": "B"}, TypeError, "above() takes at least 3 positional arguments (1 given)"),
        (above, (), {"df": DF, "column_a": "A"}, TypeError, "above() takes at least 3 positional arguments (2 given)"),
        (below, (DF, "A", "B", "BELOW", False, 6), {}, TypeError,
         "below() takes at most 5 positional arguments (6 given)"),
        (below_value, (DF, "A"), {}, TypeError, "below_value() takes at least 3 positional arguments (2 given)"),
        (cross, (DF, "A", "B", "UP", "DOWN", False, 7), {}, TypeError,
         "cross() takes at most 6 positional arguments (7 given)"),
        (cross_value, (DF,), {"value": 1}, TypeError, "cross_value() takes at least 3 positional arguments (1 given)"),
        (cross, (DF, "A", "B"), {"column_a": "A"}, TypeError, "cross() got multiple values for keyword argument 'column_a'"),
        (above_value, (DF, "A", 1), {"asint": True}, TypeError,
         "above_value() got an unexpected keyword argument 'asint'"),
        # exact types, in parameter order
        (median, (DF, None), {}, TypeError, ARGUMENT_TYPE.format("column", "str", "NoneType")),
        (median, (DF,), {"length": True}, TypeError, ARGUMENT_TYPE.format("length", "int", "bool")),
        (skew, (DF, "CLOSE", 30.0), {}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        (kurtosis, (DF, NAME("CLOSE"), None), {}, TypeError, ARGUMENT_TYPE.format("column", "str", "Name")),
        (zscore, (DF,), {"length": None}, TypeError, ARGUMENT_TYPE.format("length", "int", "NoneType")),
        (percent_return, (DF,), {"length": 1.0}, TypeError, ARGUMENT_TYPE.format("length", "int", "float")),
        (drawdown, (DF, 5), {}, TypeError, ARGUMENT_TYPE.format("column", "str", "int")),
        (above, (DF, "A", None), {}, TypeError, ARGUMENT_TYPE.format("column_b", "str", "NoneType")),
        (below, (DF, "A", "B", 5), {}, TypeError, ARGUMENT_TYPE.format("out_column", "str", "int")),
        (cross, (DF, NAME("A"), "B"), {}, TypeError, ARGUMENT_TYPE.format("column_a", "str", "Name")),
        (cross, (DF, "A", "B", "UP", None), {}, TypeError, ARGUMENT_TYPE.format("out_column_down", "str", "NoneType")),
        (cross_value, (DF, "A", 1, b"UP"), {}, TypeError, ARGUMENT_TYPE.format("out_column_up", "str", "bytes")),
        # a float that cannot be converted is reported first, before the exact types
        (quantile, (DF, None, 30.0, "0.5"), {}, TypeError, "must be real number, not str"),
        (quantile, (DF,), {"q": None}, TypeError, "must be real number, not NoneType"),
        (above_value, (DF, None, "1", 5), {}, TypeError, "must be real number, not str"),
        (cross_value, (DF, None, None), {}, TypeError, "must be real number, not NoneType"),
        (below_value, (DF, "A", 10**400), {}, OverflowError, "int too large to convert to float"),
    ],
)
def test_wrong_calls_touch_nothing(function, args, kwargs, error, message):
    with pytest.raises(error) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "function, args, kwargs, inputs, keywords, stored",
    [
        (entropy, (), {}, ["CLOSE"], {"length": 10}, "RESULT"),
        (quantile, (), {}, ["CLOSE"], {"length": 30, "q": 0.0}, "RESULT"),
        (quantile, ("OPEN", 5, 1), {}, ["OPEN"], {"length": 5, "q": 1.0}, "RESULT"),
        (quantile, (), {"q": True, "length": -2}, ["CLOSE"], {"length": -2, "q": 1.0}, "RESULT"),
        (stdev, ("HIGH", 0), {}, ["HIGH"], {"length": 0}, "RESULT"),
        (log_return, (), {"cumulative": "any value"}, ["CLOSE"], {"length": 1, "cumulative": "any value"}, "RESULT"),
        (percent_return, ("LOW", 3, True), {}, ["LOW"], {"length": 3, "cumulative": True}, "RESULT"),
        (drawdown, ("LOW",), {}, ["LOW"], {}, "RESULT"),
        (above, ("CLOSE", "OPEN"), {}, ["CLOSE", "OPEN"], {"asint": False}, "ABOVE"),
        (below, ("CLOSE", "OPEN", "LOWER"), {}, ["CLOSE", "OPEN"], {"asint": False}, "LOWER"),
        (above_value, ("CLOSE", 1), {}, ["CLOSE", 1.0], {"asint": False}, "ABOVE"),
        (below_value, ("CLOSE", True), {"out_column": "B"}, ["CLOSE", 1.0], {"asint": False}, "B"),
    ],
)
def test_the_library_is_called_as_declared(monkeypatch, prices, function, args, kwargs, inputs, keywords, stored):
    library = Library(a_series)
    monkeypatch.setattr(module_of(function), "ta", library)
    result = function(prices, *args, **kwargs)
    [(name, positional, passed)] = library.calls
    assert name == function.__name__
    assert [item.name if isinstance(item, pd.Series) else item for item in positional] == inputs
    assert all(item.equals(prices[item.name]) for item in positional if isinstance(item, pd.Series))
    assert all(type(item) is float for item in positional if not isinstance(item, pd.Series))
    assert passed == keywords and [type(value) for value in passed.values()] == [type(v) for v in keywords.values()]
    assert list(result.columns) == [*prices.columns, stored]


# (function, arguments after the table, the columns it adds, whether it writes into the table)
WRITERS = [
    (zscore, {}, ["ZS_30"], True),
    (quantile, {"q": 0.25}, ["QTL_30_0.25"], True),
    (above, {"column_a": "CLOSE", "column_b": "OPEN"}, ["ABOVE"], True),
    (below_value, {"column": "CLOSE", "value": 60_000}, ["BELOW"], True),
    (cross, {"column_a": "CLOSE", "column_b": "OPEN"}, ["CROSS_UP", "CROSS_DOWN"], True),
    (cross_value, {"column": "CLOSE", "value": 60_000}, ["CROSS_UP", "CROSS_DOWN"], True),
    (log_return, {}, ["LOGRET_1"], False),
    (drawdown, {}, ["DD", "DD_PCT", "DD_LOG"], False),
]


@pytest.mark.parametrize("function, kwargs, added, writes", WRITERS)
@pytest.mark.parametrize("inplace, truth", [(False, False), (None, False), (0, False), (True, True), ("x", True)])
def test_the_callers_table_changes_exactly_when_written_in_place(prices, function, kwargs, added, writes, inplace,
                                                                 truth):
    before = prices.copy()
    result = function(prices, **kwargs, inplace=inplace)
    assert list(result.columns) == [*before.columns, *added]
    assert (result is prices) == (writes and truth)
    if result is not prices:
        pd.testing.assert_frame_equal(prices, before)


@pytest.mark.parametrize(
    "call, columns",
    [
        # a written result replaces a column of its name where it stands
        (lambda df: stdev(stdev(df), inplace=True), ["STDEV_30"]),
        (lambda df: cross(cross_value(df, "CLOSE", 60_000), "CLOSE", "OPEN"), ["CROSS_UP", "CROSS_DOWN"]),
        # a joined result is added again
        (lambda df: log_return(log_return(df), inplace=True), ["LOGRET_1", "LOGRET_1"]),
    ],
)
def test_calling_twice(prices, call, columns):
    assert list(call(prices).columns) == [*prices.columns, *columns]


def test_the_second_of_two_comparisons_sharing_a_name_is_kept(prices):
    result = above(above_value(prices, "CLOSE", 10**9), "CLOSE", "CLOSE")
    assert list(result.columns) == [*prices.columns, "ABOVE"] and result["ABOVE"].all()


def test_an_out_column_naming_an_input_is_replaced_by_flags_from_its_old_values(prices):
    result = below(prices, "LOW", "OPEN", out_column="OPEN")
    assert list(result.columns) == list(prices.columns)
    assert result["OPEN"].tolist() == (prices["LOW"] <= prices["OPEN"]).tolist()


@pytest.mark.parametrize(
    "function, kwargs, missing",
    [
        (median, {"column": "NOPE"}, "NOPE"),
        (drawdown, {"column": "NOPE"}, "NOPE"),
        (above, {"column_a": "CLOSE", "column_b": "NOPE"}, "NOPE"),
        (above_value, {"column": "NOPE", "value": 1}, "NOPE"),
        (cross, {"column_a": "NOPE", "column_b": "CLOSE"}, "NOPE"),
        (cross_value, {"column": "NOPE", "value": 1}, "NOPE"),
    ],
)
def test_a_missing_column_raises_the_tables_key_error_and_writes_nothing(prices, function, kwargs, missing):
    before = prices.copy()
    with pytest.raises(KeyError) as caught:
        function(prices, **kwargs, inplace=True)
    assert caught.value.args == (missing,)
    pd.testing.assert_frame_equal(prices, before)


def test_a_statistic_without_a_result_fails_on_its_name_and_writes_nothing(monkeypatch, prices):
    monkeypatch.setattr(module_of(skew), "ta", Library())
    before = prices.copy()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'name'"):
        skew(prices, inplace=True)
    pd.testing.assert_frame_equal(prices, before)


SEVEN = pd.DataFrame({"A": [0, 1, 2, 3, 2, 1, 0], "B": [1] * 7})
AT_OR_ABOVE = [False, True, True, True, True, True, False]
AT_OR_BELOW = [True, True, False, False, False, True, True]


@pytest.mark.parametrize(
    "function, args, column, flags",
    [
        (above, ("A", "B"), "ABOVE", AT_OR_ABOVE),
        (below, ("A", "B"), "BELOW", AT_OR_BELOW),
        (above_value, ("A", 1), "ABOVE", AT_OR_ABOVE),
        (below_value, ("A", 1.0), "BELOW", AT_OR_BELOW),
        (above_value, ("A", 1.5), "ABOVE", [False, False, True, True, True, False, False]),
        (below_value, ("A", True), "BELOW", AT_OR_BELOW),
    ],
)
def test_comparisons_hold_at_equality(function, args, column, flags):
    result = function(SEVEN, *args)
    assert result[column].dtype == bool and result[column].tolist() == flags
