"""Whatever the service answers and whatever column table a caller passes, the C++ side
gives a table or a Python exception: it never takes the interpreter down."""

import datetime

import numpy as np
import pandas as pd
from hypothesis import given, settings
from hypothesis import strategies as st

from tulvan.data import _core_

scalars = st.none() | st.booleans() | st.integers(-(10**20), 10**20) | st.floats() | st.text(max_size=8)
json_values = st.recursive(
    scalars,
    lambda children: st.lists(children, max_size=3) | st.dictionaries(st.text(max_size=4), children, max_size=3),
    max_leaves=8,
)
codes = st.sampled_from(["F1", "F2", "DATE", "DATETIME", "TIME", "", "X"])
records = st.lists(st.dictionaries(codes, scalars | st.sampled_from([20230102, "20230102", 9300002])), max_size=5)
replies = json_values | st.fixed_dictionaries(
    {"success": scalars, "results": records | json_values}, optional={"message": scalars}
)
column_types = st.sampled_from(["string", np.int64, np.float64, datetime.datetime, datetime.time, "bogus", None, 3])
names = st.sampled_from(["A", "B", "DATE", "DATETIME", "TIME"])
entries = st.tuples(codes, names, column_types) | st.lists(codes, max_size=4) | scalars
column_tables = st.none() | st.lists(entries, max_size=5)
sort_keys = st.none() | names | st.lists(names, max_size=2)


class FakeResponse:
    def __init__(self, reply):
        self.reply = reply

    def json(self):
        return self.reply


def call_with_reply(reply, column_info, sort_key):
    saved = _core_.post, _core_.get_api
    _core_.post = lambda url, data, timeout: FakeResponse(reply)
    _core_.get_api = lambda: ("id", "key")
    try:
        return _core_.call_api("/stock/m001/hist_info", {}, column_info, sort_key)
    finally:
        _core_.post, _core_.get_api = saved


@settings(max_examples=400, deadline=None)
@given(reply=replies, column_info=column_tables, sort_key=sort_keys)
def test_any_reply_gives_a_table_or_an_exception(reply, column_info, sort_key):
    try:
        result = call_with_reply(reply, column_info, sort_key)
    except Exception:
        return
    assert isinstance(result, pd.DataFrame)
    if column_info is None:  # the reply table itself, which call_api never returns empty
        assert not result.empty


@settings(max_examples=300, deadline=None)
@given(rows=records, column_info=column_tables, sort_key=sort_keys, ascending=st.booleans() | scalars)
def test_any_table_gives_a_table_or_an_exception(rows, column_info, sort_key, ascending):
    try:
        result = _core_.format_columns(pd.DataFrame(rows), column_info, sort_key, ascending)
    except Exception:
        return
    assert isinstance(result, pd.DataFrame)
    assert list(result.columns) == [entry[1] for entry in column_info]
