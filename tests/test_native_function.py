"""The argument convention and the introspection every native function shares."""

import collections
import inspect
import pydoc

import pandas as pd
import pytest

from tulvan.data import _core_
from tulvan.data.stock import symbol

call_api, format_columns = _core_.call_api, _core_.format_columns
get_stock_market = symbol.get_stock_market.__wrapped__
search = symbol.symbol_search_stock.__wrapped__


class Reached(Exception):
    """Raised by a stand-in for the first thing a body does: the arguments were accepted."""


@pytest.fixture(autouse=True)
def stop_at_the_body(monkeypatch):
    def reached(*args, **kwargs):
        raise Reached

    monkeypatch.setattr(_core_, "get_api", reached)
    monkeypatch.setattr(symbol, "symbol_kospi_stock", reached)
    monkeypatch.setattr(symbol, "symbol_stock", reached)


DF = pd.DataFrame({"a": [1]})


@pytest.mark.parametrize(
    "function, args, kwargs, message",
    [
        # counts: exactly / at least / at most, "s" unless the bound is 1; a missing
        # required parameter counts the parameters before it
        (call_api, (), {}, "call_api() takes at least 1 positional argument (0 given)"),
        (call_api, tuple(range(8)), {}, "call_api() takes at most 7 positional arguments (8 given)"),
        (format_columns, (DF,), {}, "format_columns() takes at least 2 positional arguments (1 given)"),
        (format_columns, (), {"column_info": []}, "format_columns() takes at least 2 positional arguments (0 given)"),
        (format_columns, (), {"df": DF}, "format_columns() takes at least 2 positional arguments (1 given)"),
        (get_stock_market, (), {}, "get_stock_market() takes exactly 1 positional argument (0 given)"),
        (get_stock_market, ("a", "b"), {}, "get_stock_market() takes exactly 1 positional argument (2 given)"),
        # keywords
        (call_api, ("/x",), {"foo": 1}, "call_api() got an unexpected keyword argument 'foo'"),
        (call_api, ("/x",), {"url": "/y"}, "call_api() got multiple values for keyword argument 'url'"),
        (call_api, ("/x",), {1: 2}, "call_api() keywords must be strings"),
        (search, ("word",), {"keyword_list": "x"}, "symbol_search_stock() got an unexpected keyword argument 'keyword_list'"),
        (search, (), {1: 2}, "symbol_search_stock() keywords must be strings"),
        # a binding error comes before any type test
        (call_api, (1,), {"bad": 2}, "call_api() got an unexpected keyword argument 'bad'"),
        # exact types, in parameter order; None only where allowed
        (call_api, (1,), {}, "Argument 'url' has incorrect type (expected str, got int)"),
        (call_api, (None, None), {}, "Argument 'url' has incorrect type (expected str, got NoneType)"),
        (call_api, ("/x", None), {}, "Argument 'payload' has incorrect type (expected dict, got NoneType)"),
        (call_api, ("/x", collections.OrderedDict()), {},
         "Argument 'payload' has incorrect type (expected dict, got collections.OrderedDict)"),
        (call_api, ("/x", {}, ()), {}, "Argument 'column_info' has incorrect type (expected list, got tuple)"),
        (call_api, ("/x",), {"column_info": {}}, "Argument 'column_info' has incorrect type (expected list, got dict)"),
        (format_columns, (DF, None), {}, "Argument 'column_info' has incorrect type (expected list, got NoneType)"),
        (get_stock_market, (b"005930",), {}, "Argument 'symbol' has incorrect type (expected str, got bytes)"),
        (get_stock_market, (5930,), {}, "Argument 'symbol' has incorrect type (expected str, got int)"),
    ],
)
def test_wrong_calls(function, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "function, args, kwargs",
    [
        (call_api, ("/x",), {}),
        (call_api, (), {"url": "/x", "payload": {"a": "b"}, "column_info": None}),
        (call_api, ("/x", {}, [], "DATE", False, None, None), {}),
        (call_api, ("/x",), {"sort_key": 3, "ascending": "anything"}),  # untested parameters
        (get_stock_market, (), {"symbol": "005930"}),
        (search, (), {}),
        (search, (1, None, "x"), {}),  # the words are not tested
    ],
)
def test_accepted_calls_reach_the_body(function, args, kwargs):
    with pytest.raises(Reached):
        function(*args, **kwargs)


def test_int_parameters_refuse_bool():
    from tulvan.data.stock import nalum

    with pytest.raises(TypeError) as caught:
        nalum.trade_stock("005930", True)
    assert str(caught.value) == "Argument 'count' has incorrect type (expected int, got bool)"


def test_introspection_looks_like_a_python_function():
    assert (call_api.__name__, call_api.__qualname__, call_api.__module__) == (
        "call_api", "call_api", "tulvan.data._core_",
    )
    assert str(inspect.signature(call_api)) == (
        "(url: 'str', payload: 'Dict[str, str]' = {}, "
        "column_info: 'Optional[List[Tuple[str, str, Any]]]' = None, "
        "sort_key: 'Optional[Union[str, List[str]]]' = None, ascending: 'bool' = True, "
        "preprocessing_1: 'Optional[Callable]' = None, preprocessing_2: 'Optional[Callable]' = None) "
        "-> 'pd.DataFrame'"
    )
    assert call_api.__defaults__ == ({}, None, None, True, None, None)
    assert call_api.__kwdefaults__ is None
    assert call_api.__annotations__["payload"] == "Dict[str, str]"
    assert call_api.__annotations__["return"] == "pd.DataFrame"
    assert call_api.__doc__.splitlines()[2] == ":param str url: 세부 API 주소"
    assert get_stock_market.__defaults__ is None
    assert str(inspect.signature(symbol.symbol_search_stock)) == "(*keyword_list: 'str') -> 'pd.DataFrame'"


def test_help_shows_the_signature_and_the_documentation():
    text = pydoc.render_doc(format_columns, renderer=pydoc.plaintext)
    assert "format_columns(df: 'pd.DataFrame', column_info: 'List[Tuple[str, str, Any]]'," in text
    assert "데이터프레임의 컬럼 이름과 데이터 타입을 변형" in text


def test_the_shared_empty_default_form_stays_empty(monkeypatch):
    default_form = call_api.__defaults__[0]
    forms = []

    def fake_post(url, data, timeout):
        forms.append(dict(data))
        raise Reached

    monkeypatch.setattr(_core_, "get_api", lambda: ("id", "key"))
    monkeypatch.setattr(_core_, "post", fake_post)
    for _ in range(2):
        with pytest.raises(Reached):
            call_api("/stock/m001/code_info")
    assert forms == [{"cust_id": "id", "auth_key": "key"}] * 2
    assert call_api.__defaults__[0] is default_form and default_form == {}


def test_a_market_name_is_made_once_not_at_every_call(monkeypatch):
    monkeypatch.setattr(symbol, "symbol_kospi_stock", lambda: pd.DataFrame({"SYMBOL": ["005930"]}))
    first, second = get_stock_market("005930"), get_stock_market("005930")
    assert first == "유가증권" and first is second
