"""`cross` and `cross_value` on small tables whose flags are worked out by hand.

Up on a row: A above B there, and A at or below B on the row before. Down: A below B there, and
A at or above B on the row before. The first row has no row before it; a missing value compares
false.
"""

import math

import pandas as pd
import pytest

from tulvan.analysis.stock.ta import cross, cross_value

F, T = False, True
NAN = math.nan
WORKED = [0, 1, 2, 3, 2, 1, 0, 0]
WORKED_UP = [F, F, T, F, F, F, F, F]
WORKED_DOWN = [F, F, F, F, F, F, T, F]


def flags(table):
    return table["CROSS_UP"].tolist(), table["CROSS_DOWN"].tolist()


@pytest.mark.parametrize(
    "a, b, up, down",
    [
        # equal rows are never a crossing; it is up where A rises from 1 to 2 and down where it falls from 1 to 0
        (WORKED, [1] * 8, WORKED_UP, WORKED_DOWN),
        # above on the first row already: no row before it, so no crossing there
        ([2, 3, 0, 2], [1, 1, 1, 1], [F, F, F, T], [F, F, T, F]),
        # touching and staying level is never flagged; leaving the touch is
        ([0, 1, 1, 2, 2, 2, 1, 0], [1, 1, 1, 1, 2, 2, 1, 1], [F, F, F, T, F, F, F, F], [F, F, F, F, F, F, F, T]),
        # a missing value on a row makes that row and the next false both ways
        ([0, NAN, 2, 0, 2], [1, 1, 1, 1, 1], [F, F, F, F, T], [F, F, F, T, F]),
        ([0, 2, 0, 2], [1, NAN, 1, 1], [F, F, F, T], [F, F, F, F]),
        # crossing each other on consecutive rows, in floats
        ([0.5, 1.5, 0.5, 1.5], [1.0, 1.0, 1.0, 1.0], [F, T, F, T], [F, F, T, F]),
        ([5], [1], [F], [F]),
        ([], [], [], []),
    ],
)
def test_cross(a, b, up, down):
    table = pd.DataFrame({"A": a, "B": b})
    assert flags(cross(table, "A", "B")) == (up, down)


@pytest.mark.parametrize(
    "value, up, down",
    [
        (1, WORKED_UP, WORKED_DOWN),
        (1.0, WORKED_UP, WORKED_DOWN),
        (True, WORKED_UP, WORKED_DOWN),
        # the level is a float: against 1.5 the fall from 2 to 1 is the down crossing
        (1.5, WORKED_UP, [F, F, F, F, F, T, F, F]),
        (NAN, [F] * 8, [F] * 8),
        (-1, [F] * 8, [F] * 8),
    ],
)
def test_cross_value(value, up, down):
    assert flags(cross_value(pd.DataFrame({"A": WORKED}), "A", value)) == (up, down)


def test_a_column_against_itself_never_crosses():
    assert flags(cross(pd.DataFrame({"A": WORKED}), "A", "A")) == ([F] * 8, [F] * 8)


def test_the_previous_row_is_the_previous_position_whatever_the_index():
    table = pd.DataFrame({"A": [0, 2, 0, 2], "B": 1}, index=[10, 3, 7, 1])
    result = cross(table, "A", "B")
    assert list(result.index) == [10, 3, 7, 1]
    assert flags(result) == ([F, T, F, T], [F, F, T, F])


def test_out_columns():
    table = pd.DataFrame({"A": WORKED, "B": 1})
    named = cross(table, "A", "B", out_column_up="UP", out_column_down="DOWN")
    assert list(named.columns) == ["A", "B", "UP", "DOWN"]
    assert (named["UP"].tolist(), named["DOWN"].tolist()) == (WORKED_UP, WORKED_DOWN)

    # one name for both: the down flags are written last and remain
    same = cross(table, "A", "B", out_column_up="FLAG", out_column_down="FLAG")
    assert list(same.columns) == ["A", "B", "FLAG"] and same["FLAG"].tolist() == WORKED_DOWN

    # the up flags replace an input column; the down flags still come from its old values
    over_a = cross_value(table, "A", 1, out_column_up="A")
    assert list(over_a.columns) == ["A", "B", "CROSS_DOWN"]
    assert (over_a["A"].tolist(), over_a["CROSS_DOWN"].tolist()) == (WORKED_UP, WORKED_DOWN)


def test_text_columns_fail_at_the_negation_after_the_up_flags_are_written():
    table = pd.DataFrame({"A": ["a", "c"], "B": ["b", "b"]})
    with pytest.raises(TypeError):
        cross(table, "A", "B", inplace=True)
    assert list(table.columns) == ["A", "B", "CROSS_UP"] and table["CROSS_UP"].tolist() == [F, T]
