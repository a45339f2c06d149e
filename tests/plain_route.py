"""The plain route: a reply read and formatted the straightforward way, step by step.

call_api and format_columns take faster roads (the reply read straight into
typed columns, dates by arithmetic, fewer copies); whatever road they take, the
result must be what these plain steps give, and an error must be the same
error. The differential tests compare the two.
"""

import datetime
import io

import numpy as np
import pandas as pd
import requests
from pandas.api.types import is_datetime64_any_dtype, is_integer_dtype, is_string_dtype

DATETIME_NAME_ERROR = "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함."


def response_of(body: bytes, content_type: str) -> requests.Response:
    """An answer as requests makes it from a body and its Content-Type."""
    response = requests.Response()
    response.status_code = 200
    response.raw = io.BytesIO(body)
    response.headers["Content-Type"] = content_type
    response.encoding = requests.utils.get_encoding_from_headers(response.headers)
    return response


def reply_table(response: requests.Response) -> pd.DataFrame:
    """requests' JSON reader, the service's failure and emptiness rules, pd.DataFrame of the records."""
    reply = response.json()
    if not reply["success"]:
        raise Exception(reply["message"] if "message" in reply else None)
    table = pd.DataFrame(reply["results"])
    if table.empty:
        raise ValueError("데이터 없음")
    return table


def _parse_dates(column):
    return pd.to_datetime(column if is_string_dtype(column) else column.astype(str))


def _time_part(column):
    return (column // 100).astype(str).str.zfill(6)


def _convert_datetime(table):
    if "DATE" not in table.columns:
        table["DATETIME"] = pd.to_datetime(_time_part(table["DATETIME"]), format="%H%M%S")
        return
    if is_string_dtype(table["DATE"]):
        table["DATE"] = pd.to_datetime(table["DATE"])
    if is_string_dtype(table["DATETIME"]):
        table["DATETIME"] = table["DATETIME"].astype("int64")
    date = table["DATE"]
    if is_datetime64_any_dtype(date):
        date_part = date.dt.strftime("%Y%m%d")
    elif is_integer_dtype(date):
        date_part = _parse_dates(date).dt.strftime("%Y%m%d")
    else:
        raise Exception("DATETIME 열을 처리할 수 없음.")
    table["DATETIME"] = pd.to_datetime(date_part + _time_part(table["DATETIME"]), format="%Y%m%d%H%M%S")


def format_columns(df, column_info, sort_key=None, ascending=True, preprocessing_1=None, preprocessing_2=None):
    """Rename, hooks, code-less columns, dates, astype of the whole table, select, sort, renumber."""
    column_order, rename_map, type_map, codeless = [], {}, {}, []
    for code, name, column_type in column_info:
        if name in type_map:
            raise ValueError(f"column_info: 열 이름 {name!r} 이(가) 중복됨")
        column_order.append(name)
        if code:
            rename_map[code] = name
        else:
            codeless.append(name)
        type_map[name] = column_type

    shadowed = [name for name in rename_map.values() if name in df.columns and name not in rename_map]
    source = df.drop(columns=shadowed) if shadowed else df
    table = source.rename(columns=rename_map)
    if preprocessing_1 is not None:
        preprocessing_1(table)
    for name in codeless:
        table[name] = None
    conversion_map = dict(type_map)
    if preprocessing_2 is not None:
        preprocessing_2(table)

    for name, column_type in type_map.items():
        is_datetime, is_time = column_type is datetime.datetime, column_type is datetime.time
        if not is_datetime and not is_time:
            continue
        if is_datetime and name == "DATE":
            table["DATE"] = _parse_dates(table["DATE"])
        elif is_datetime and name == "DATETIME":
            _convert_datetime(table)
        elif is_time and name == "TIME":
            if "DATETIME" not in table.columns or not is_datetime64_any_dtype(table["DATETIME"]):
                raise Exception("TIME 열을 처리할 수 없음.")
            table["TIME"] = table["DATETIME"].dt.time
        else:
            raise Exception(DATETIME_NAME_ERROR)
        conversion_map.pop(name)

    for name in conversion_map:
        if name not in table.columns:
            table[name] = None
    table = table.astype(conversion_map)[column_order]
    if sort_key is not None:
        table = table.sort_values(sort_key, ascending=ascending, kind="stable")
    return table.reset_index(drop=True)


def outcome(action):
    """What an action gives: its result, or the error it raised."""
    try:
        return action()
    except Exception as error:  # noqa: BLE001 - the error is the outcome compared
        return error


def assert_same_outcome(got, expected):
    """The same table (values, dtypes, index and column labels and their types), or the same error."""
    if isinstance(expected, Exception):
        assert isinstance(got, Exception), f"expected {expected!r}, got a table"
        assert (type(got), got.args) == (type(expected), expected.args)
        return
    assert not isinstance(got, Exception), f"expected a table, got {got!r}"
    pd.testing.assert_frame_equal(got, expected, check_exact=True, check_index_type=True, check_column_type=True)
    # what the comparison above lets pass: None for NaN among objects, -0.0 for 0.0
    for name in expected.columns:
        if expected[name].dtype == object:
            assert list(map(type, got[name])) == list(map(type, expected[name])), name
        elif expected[name].dtype.kind == "f":
            assert (np.signbit(got[name]) == np.signbit(expected[name])).all(), name
