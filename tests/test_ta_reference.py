"""Every indicator against the library called directly, the way the wrapper must call it."""

import pandas as pd
import pytest

import tulvan.analysis.stock.ta as indicators
from ta_reference import CASES, TABLES


@pytest.mark.parametrize("case", CASES, ids=str)
def test_equals_the_library(case):
    table = TABLES[case.table]()
    wrapper = getattr(indicators, case.function)
    try:
        expected = case.expected(table)
    except Exception as error:  # the library's own refusal reaches the caller unchanged
        with pytest.raises(type(error)) as caught:
            wrapper(table, **case.kwargs)
        assert str(caught.value) == str(error)
        return
    pd.testing.assert_frame_equal(wrapper(table, **case.kwargs), expected)


def test_every_indicator_has_a_reference():
    assert set(indicators.__all__) <= {case.function for case in CASES}
