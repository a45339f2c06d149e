import datetime

import numpy as np
import pandas as pd
import pytest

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
    source = reply(F1=[20230102], F2=["1"])
    before = source.copy()
    format_columns(source, [("F1", "DATE", DT), ("F2", "X", np.int64)], preprocessing_1=lambda df: df.insert(0, "Z", 1))
    with pytest.raises(Exception):
        format_columns(source, [("F1", "DATE", DT), ("F2", "WHEN", DT)])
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
