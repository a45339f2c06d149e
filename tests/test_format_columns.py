import datetime

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import plain_route
from plain_route import assert_same_outcome, outcome
from tulvan.data import format_columns

DT, TIME = datetime.datetime, datetime.time


def reply(**columns):
    return pd.DataFrame(columns)


@pytest.mark.parametrize(
    "dates",
    [[20230102, 20230103], ["20230102", "20230103"]],
    ids=["number", "text"],
)
def test_date_from_number_or_text(dates):
    df = format_columns(reply(F1=dates), [("F1", "DATE", DT)])
    assert df["DATE"].dtype == "datetime64[ns]"
    assert list(df["DATE"]) == [pd.Timestamp("2023-01-02"), pd.Timestamp("2023-01-03")]


@pytest.mark.parametrize(
    "date_value, datetime_value",
    [
        (20230102, 9300002),  # seven digits before ten o'clock
        ("20230102", "9300002"),  # both as text
        (20230102, 15301599),
    ],
)
def test_datetime_joins_date_and_time_of_day(date_value, datetime_value):
    df = format_columns(
        reply(T=[datetime_value], D=[date_value]),
        [("T", "DATETIME", DT), ("D", "DATE", DT), ("", "TIME", TIME)],
    )
    expected = pd.Timestamp("2023-01-02 09:30:00") if str(datetime_value).startswith("9") else pd.Timestamp(
        "2023-01-02 15:30:15"
    )
    assert df["DATETIME"].iloc[0] == expected
    assert df["DATE"].iloc[0] == pd.Timestamp("2023-01-02")
    assert df["TIME"].iloc[0] == expected.time()
    assert list(df.columns) == ["DATETIME", "DATE", "TIME"]


def test_datetime_after_date_reads_the_converted_date():
    df = format_columns(reply(D=[20230102], T=[10000000]), [("D", "DATE", DT), ("T", "DATETIME", DT)])
    assert df["DATETIME"].iloc[0] == pd.Timestamp("2023-01-02 10:00:00")


def test_datetime_without_date_lies_on_1900_01_01():
    df = format_columns(reply(T=[9000000, 13050000]), [("T", "DATETIME", DT)])
    assert list(df["DATETIME"]) == [pd.Timestamp("1900-01-01 09:00:00"), pd.Timestamp("1900-01-01 13:05:00")]


@pytest.mark.parametrize(
    "table, columns, message",
    [
        ([("A", "WHEN", DT)], dict(A=[20230102]), "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함."),
        ([("A", "CLOCK", TIME)], dict(A=[1]), "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함."),
        ([("", "TIME", TIME), ("T", "DATETIME", DT)], dict(T=[9000000]), "TIME 열을 처리할 수 없음."),
        ([("D", "DATE", np.float64), ("T", "DATETIME", DT)], dict(D=[1.5], T=[9000000]), "DATETIME 열을 처리할 수 없음."),
    ],
    ids=["datetime-name", "time-name", "time-before-datetime", "date-neither-datetime-nor-integer"],
)
def test_general_errors(table, columns, message):
    with pytest.raises(Exception) as caught:
        format_columns(reply(**columns), table)
    assert type(caught.value) is Exception
    assert caught.value.args == (message,)


def test_types_order_and_dropped_fields():
    df = format_columns(
        reply(F3=["x", "y"], EXTRA=[1, 2], F1=[1, 2], F2=[1.5, 2.5]),
        [("F1", "A", np.int64), ("F2", "B", np.float64), ("F3", "C", "string"), ("", "M", "string")],
    )
    assert list(df.columns) == ["A", "B", "C", "M"]
    assert [str(t) for t in df.dtypes] == ["int64", "float64", "string", "string"]
    assert df["M"].isna().all()


def test_a_reply_field_named_like_an_output_column_is_dropped():
    df = format_columns(reply(F1=[20230102], DATE=["garbage"]), [("F1", "DATE", DT)])
    assert list(df.columns) == ["DATE"] and df["DATE"].iloc[0] == pd.Timestamp("2023-01-02")


def test_fields_the_reply_lacks():
    df = format_columns(reply(F1=[1]), [("F1", "A", np.int64), ("NO", "S", "string"), ("NO2", "F", np.float64)])
    assert df["S"].isna().all() and np.isnan(df["F"].iloc[0])
    with pytest.raises((TypeError, ValueError)):
        format_columns(reply(F1=[1]), [("F1", "A", np.int64), ("NO", "I", np.int64)])


def test_numbers_become_text_in_a_string_column():
    df = format_columns(reply(F1=[5930, 660]), [("F1", "SYMBOL", "string")])
    assert list(df["SYMBOL"]) == ["5930", "660"]


@pytest.mark.parametrize(
    "sort_key, ascending, expected",
    [
        (None, True, [3, 1, 2]),
        ("A", True, [1, 2, 3]),
        ("A", False, [3, 2, 1]),
        (["B", "A"], False, [2, 1, 3]),
        (["B", "A"], [True, False], [3, 2, 1]),
    ],
)
def test_sort_and_renumber(sort_key, ascending, expected):
    source = pd.DataFrame({"a": [3, 1, 2], "b": [0, 1, 1]}, index=[10, 20, 30])
    df = format_columns(source, [("a", "A", np.int64), ("b", "B", np.int64)], sort_key, ascending)
    assert list(df["A"]) == expected
    assert list(df.index) == [0, 1, 2]


def test_missing_values_sort_last():
    df = format_columns(reply(a=[2.0, None, 1.0]), [("a", "A", np.float64)], "A")
    assert list(df["A"].iloc[:2]) == [1.0, 2.0] and np.isnan(df["A"].iloc[2])


def test_hooks_see_the_table_at_their_steps():
    seen = {}

    def first(df):
        seen["first"] = list(df.columns)
        df["CODELESS"] = "replaced later"

    def second(df):
        seen["second"] = list(df.columns)
        assert df["CODELESS"].isna().all()
        df["CODELESS"] = df["A"] * 2

    df = format_columns(
        reply(F1=[1, 2], EXTRA=[0, 0]),
        [("F1", "A", np.int64), ("", "CODELESS", np.int64)],
        preprocessing_1=first,
        preprocessing_2=second,
    )
    assert seen == {"first": ["A", "EXTRA"], "second": ["A", "EXTRA", "CODELESS"]}
    assert list(df["CODELESS"]) == [2, 4]


def test_the_callers_table_is_never_changed():
    def write_in_place(df):
        df.insert(0, "Z", 1)
        df.iloc[0, 1] = 20240101  # into the column's own array

    source = reply(F1=[20230102], F2=["1"])
    before = source.copy()
    format_columns(source, [("F1", "DATE", DT), ("F2", "X", np.int64)], preprocessing_1=write_in_place)
    # nor by a call that fails after the date column was converted
    with pytest.raises(Exception) as caught:
        format_columns(source, [("F1", "DATE", DT), ("F2", "WHEN", DT)])
    assert type(caught.value) is Exception
    assert caught.value.args == ("datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함.",)
    pd.testing.assert_frame_equal(source, before)


@pytest.mark.parametrize(
    "table, error",
    [
        ((("F1", "A", np.int64),), TypeError),  # a tuple is not a list
        (None, TypeError),
        ([("F1", "A")], ValueError),  # an entry of two items
        ([("F1", "A", np.int64, 0)], ValueError),
        ([("F1", "A", np.int64), ("F2", "A", np.int64)], ValueError),  # a name twice
    ],
)
def test_column_table_shape(table, error):
    with pytest.raises(error):
        format_columns(reply(F1=[1]), table)


# ---------------------------------------------------------------- against the plain route

# format_columns converts dates by arithmetic and copies less than the plain steps do;
# whatever the table, it must give their table or their error.

DAYS = st.dates(datetime.date(1678, 1, 1), datetime.date(2261, 12, 31))
DATE_VALUES = {
    "days": DAYS.map(lambda day: day.year * 10000 + day.month * 100 + day.day),
    "numbers": st.integers(-(10**9), 10**9) | st.sampled_from([20230229, 16770101, 22620412, 99991231, 101]),
}
DATE_VALUES["texts"] = DATE_VALUES["days"].map(str) | st.sampled_from(
    ["2023-01-02", "20230230", "２０２３０１０２", "x"]
)
TIME_VALUES = {
    "times": st.times().map(lambda t: (t.hour * 10000 + t.minute * 100 + t.second) * 100 + t.microsecond % 100),
    "numbers": st.integers(-(10**9), 10**9) | st.sampled_from([24000000, 23600000, 9300002, -100]),
}
TIME_VALUES["texts"] = TIME_VALUES["times"].map(str)


@st.composite
def reply_tables(draw):
    rows = draw(st.integers(0, 5))

    def column(values, nullable=False):
        kind = draw(st.sampled_from(sorted(values)))
        value = values[kind] | st.none() if nullable and draw(st.booleans()) else values[kind]
        return [draw(value) for _ in range(rows)]

    columns = {
        "D": column(DATE_VALUES, nullable=True),
        "T": column(TIME_VALUES, nullable=True),
        "N": [draw(st.integers(-5, 5)) for _ in range(rows)],
        "F": [draw(st.floats(allow_infinity=False) | st.none()) for _ in range(rows)],
        "S": [draw(st.text(max_size=3)) for _ in range(rows)],
    }
    return pd.DataFrame({name: values for name, values in columns.items() if draw(st.integers(0, 4))})


ENTRIES = [
    ("D", "DATE", DT), ("T", "DATETIME", DT), ("", "TIME", TIME), ("N", "N", np.int64), ("F", "F", np.float64),
    ("S", "S", "string"), ("N", "NS", "string"), ("ABSENT", "A", np.float64), ("D", "WHEN", DT), ("T", "T", np.int64),
]


def date_times_with_a_time(df):
    """A hook: DATE as date-times at 13:45, as a hook may leave it."""
    if "DATE" in df.columns:
        df["DATE"] = pd.Timestamp("2023-01-02 13:45") + pd.to_timedelta(np.arange(len(df)), unit="D")


@pytest.mark.filterwarnings("ignore:Could not infer format")
@settings(max_examples=400, deadline=None)
@given(
    table=reply_tables(),
    column_info=st.lists(st.sampled_from(ENTRIES), max_size=6),
    sort_key=st.sampled_from([None, "N", "DATE", ["DATETIME", "N"], "MISSING"]),
    ascending=st.sampled_from([True, False, [False, True]]),
    hook=st.sampled_from([None, date_times_with_a_time]),
)
def test_any_table_formats_as_the_plain_route_formats_it(table, column_info, sort_key, ascending, hook):
    before = table.copy()
    got = outcome(lambda: format_columns(table, column_info, sort_key, ascending, preprocessing_2=hook))
    expected = outcome(
        lambda: plain_route.format_columns(table.copy(), column_info, sort_key, ascending, preprocessing_2=hook)
    )
    assert_same_outcome(got, expected)
    pd.testing.assert_frame_equal(table, before)


@pytest.mark.parametrize(
    "dates, times",
    [
        ([20240229, 16780101, 22611231], [0, 23595999, 9300002]),
        ([20230229], [9300002]),  # no such day
        ([16770101], [9300002]),  # before the nanosecond range
        ([22620412], [9300002]),  # after it
        ([101], [9300002]),  # not eight digits
        (["20230102", "20240229"], ["9300002", "15301599"]),
        (["2023-01-02"], [9300002]),  # another written form: the parser reads it
        (["20230102", None], [9300002, 9300002]),
        (["20230102", ""], [9300002, 9300002]),  # the parser's NaT
        (["020230102"], [9300002]),
        ([20230102], [24000000]),  # hour 24
        ([20230102], [23600000]),  # minute 60
        ([20230102], [-100]),
        ([20230102], [123456789]),  # a time part longer than six characters
        ([20230102], [None]),
    ],
)
@pytest.mark.filterwarnings("ignore:Could not infer format")
@pytest.mark.parametrize("order", ["DATE first", "DATETIME first", "DATETIME alone"])
def test_dates_by_arithmetic_read_as_the_parser_reads_them(dates, times, order):
    entries = {"DATE first": [("D", "DATE", DT), ("T", "DATETIME", DT), ("", "TIME", TIME)],
               "DATETIME first": [("T", "DATETIME", DT), ("D", "DATE", DT), ("", "TIME", TIME)],
               "DATETIME alone": [("T", "DATETIME", DT), ("", "TIME", TIME)]}[order]
    table = reply(D=dates, T=times)
    assert_same_outcome(outcome(lambda: format_columns(table, entries)),
                        outcome(lambda: plain_route.format_columns(table, entries)))


@pytest.mark.parametrize("entries", [[("D", "DATE", DT), ("T", "DATETIME", DT)], [("T", "DATETIME", DT)]],
                         ids=["DATE and DATETIME", "DATETIME alone"])
def test_columns_of_one_two_dimensional_block_read_as_their_own(entries):
    # every value reads as a day and as a time of day: columns mixed up would still convert, wrongly
    dates, times = [20240229, 20230105, 21000101], [20230102, 20231231, 21010101]
    # a table made of one array holds its columns as strided views of it
    table = pd.DataFrame(np.column_stack([dates, times]), columns=["D", "T"])
    assert not table["D"].to_numpy().flags.c_contiguous
    assert_same_outcome(outcome(lambda: format_columns(table, entries)),
                        outcome(lambda: format_columns(reply(D=dates, T=times), entries)))


@pytest.mark.parametrize(
    "date_times",
    [["2023-01-02 13:45", "2023-01-03"], ["1969-12-31 23:59:59", "1970-01-01 00:00:01"], ["2023-01-02", None],
     ["1677-09-21 12:00", "2023-01-03 00:00"]],  # the range's first day: its midnight precedes the range
)
def test_datetime_takes_only_the_day_of_a_date_time_date(date_times):
    def date_times_from_a_hook(df):
        df["DATE"] = pd.to_datetime(date_times)

    table, entries = reply(T=[9300002, 15301599]), [("T", "DATETIME", DT)]
    hook = {"preprocessing_2": date_times_from_a_hook}
    assert_same_outcome(outcome(lambda: format_columns(table, entries, **hook)),
                        outcome(lambda: plain_route.format_columns(table, entries, **hook)))


def test_without_hooks_the_result_shares_nothing_with_the_callers_table():
    source = reply(F1=[20230102, 20230103], F2=[3, 4], F3=[1.5, 2.5])
    before = source.copy()
    df = format_columns(source, [("F1", "DATE", DT), ("F2", "B", np.int64), ("F3", "C", np.float64)])
    df.iloc[0, 1:] = [0, 0.0]
    pd.testing.assert_frame_equal(source, before)
    assert not any(np.shares_memory(df[name].to_numpy(), source[code].to_numpy())
                   for name, code in [("B", "F2"), ("C", "F3")])
