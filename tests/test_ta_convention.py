"""The calling convention every indicator shares: binding, exact types, copies, the library call, the join."""

import ast
import contextlib
import functools
import importlib
import inspect
import typing
import warnings

import pandas as pd
import pandas_ta_classic
import pytest

import tulvan
import tulvan.analysis.stock.ta as indicators
from ta_reference import HLC, HLCV, HLCVO, price_table

ha, hl2, kama, mom, sma, vwap, wcp = (indicators.ha, indicators.hl2, indicators.kama, indicators.mom, indicators.sma,
                                      indicators.vwap, indicators.wcp)


@pytest.fixture
def prices():
    return price_table(rows=40)


class Library:
    """Stands in for a module's `ta` or `pd`: records each call and answers with `answer(args)`."""

    def __init__(self, answer=lambda args: None):
        self.answer = answer
        self.calls = []

    def __getattr__(self, name):
        def function(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return self.answer(args)

        return function


def module_of(function):
    return importlib.import_module(function.__module__)


def a_series(args):
    return pd.Series(1.5, index=args[0].index, name="RESULT")


DF = pd.DataFrame({"CLOSE": [1.0]})
ARGUMENT_TYPE = "Argument '{}' has incorrect type (expected {}, got {})"


@pytest.mark.parametrize(
    "function, args, kwargs, message",
    [
        # counts: at least df; at most every parameter, inplace included
        (kama, (), {}, "kama() takes at least 1 positional argument (0 given)"),
        (kama, (DF, ["CLOSE"], 2, 30, 1, 0, False, 8), {}, "kama() takes at most 7 positional arguments (8 given)"),
        (wcp, (DF, ["CLOSE"], 0, False, 5), {}, "wcp() takes at most 4 positional arguments (5 given)"),
        (hl2, (DF, [], False, 4), {}, "hl2() takes at most 3 positional arguments (4 given)"),
        (ha, (DF, [], False, 4), {}, "ha() takes at most 3 positional arguments (4 given)"),
        (sma, (DF, 10, "CLOSE", None, False, 6), {}, "sma() takes at most 5 positional arguments (6 given)"),
        # the missing df is found before an unknown keyword
        (kama, (), {"length": 3}, "kama() takes at least 1 positional argument (0 given)"),
        (sma, (), {"length": 3}, "sma() takes at least 1 positional argument (0 given)"),
        # keywords
        (kama, (DF,), {"df": DF}, "kama() got multiple values for keyword argument 'df'"),
        (kama, (DF, ["CLOSE"]), {"columns": ["OPEN"]}, "kama() got multiple values for keyword argument 'columns'"),
        (kama, (DF,), {"length": 3}, "kama() got an unexpected keyword argument 'length'"),
        (wcp, (DF,), {"column": "CLOSE"}, "wcp() got an unexpected keyword argument 'column'"),
        # a binding error comes before any type test
        (kama, (DF, None), {"bad": 1}, "kama() got an unexpected keyword argument 'bad'"),
        # exact types, in parameter order, first failure wins
        (kama, (DF, ("CLOSE",)), {}, ARGUMENT_TYPE.format("columns", "list", "tuple")),
        (kama, (DF, None), {}, ARGUMENT_TYPE.format("columns", "list", "NoneType")),
        (kama, (DF, None, "x"), {}, ARGUMENT_TYPE.format("columns", "list", "NoneType")),
        (kama, (DF,), {"fast": True}, ARGUMENT_TYPE.format("fast", "int", "bool")),
        (kama, (DF,), {"fast": 2.0}, ARGUMENT_TYPE.format("fast", "int", "float")),
        (kama, (DF,), {"drift": None}, ARGUMENT_TYPE.format("drift", "int", "NoneType")),
        (kama, (DF, ["CLOSE"], 2, 30, 1, "0"), {}, ARGUMENT_TYPE.format("offset", "int", "str")),
        (wcp, (DF,), {"offset": True}, ARGUMENT_TYPE.format("offset", "int", "bool")),
        (hl2, (DF, ("HIGH", "LOW")), {}, ARGUMENT_TYPE.format("columns", "list", "tuple")),
        (ha, (DF, type("Names", (list,), {})(["OPEN"])), {}, ARGUMENT_TYPE.format("columns", "list", "Names")),
        (sma, (DF, True), {}, ARGUMENT_TYPE.format("length", "int", "bool")),
        (sma, (DF, 10.0, None), {}, ARGUMENT_TYPE.format("length", "int", "float")),
        (sma, (DF, "10"), {}, ARGUMENT_TYPE.format("length", "int", "str")),
        (sma, (DF, 10, None), {}, ARGUMENT_TYPE.format("column", "str", "NoneType")),
        (sma, (DF,), {"out_column": 5}, ARGUMENT_TYPE.format("out_column", "str", "int")),
    ],
)
def test_wrong_calls_do_nothing(monkeypatch, function, args, kwargs, message):
    library = Library()
    monkeypatch.setattr(module_of(function), "ta", library)
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == message
    assert library.calls == []


KAMA_KEYWORDS = {"fast": 2, "slow": 30, "drift": 1, "offset": 0}


# Each call passes the argument tests and reaches the library once; the library
# answers None, so only sma adds a column (its own, empty).
@pytest.mark.parametrize(
    "function, args, kwargs, series, keywords, columns",
    [
        (kama, (DF, ["CLOSE"], 2, 30, 1, 0, False), {}, ["CLOSE"], KAMA_KEYWORDS, ["CLOSE"]),
        (kama, (), {"df": DF, "columns": ["CLOSE"], "inplace": "anything"}, ["CLOSE"], KAMA_KEYWORDS, ["CLOSE"]),
        (sma, (DF,), {"out_column": None, "inplace": None}, ["CLOSE"], {"length": 10}, ["CLOSE", "SMA_10"]),
        (sma, (DF, -3, "CLOSE", "MA"), {}, ["CLOSE"], {"length": -3}, ["CLOSE", "MA"]),
        (hl2, (DF, []), {}, [], {}, ["CLOSE"]),  # the items of the list are not tested, nor its length
    ],
)
def test_accepted_calls_reach_the_library(monkeypatch, function, args, kwargs, series, keywords, columns):
    library = Library(lambda args: None)
    monkeypatch.setattr(module_of(function), "ta", library)
    result = function(*args, **kwargs)
    [(name, given, given_keywords)] = library.calls
    assert (name, [s.name for s in given], given_keywords) == (function.__name__, series, keywords)
    assert list(result.columns) == columns


# The module texts that are not "<name> 지표", and the typing names imported for annotations.
MODULE_DOCS = {"bbands": "볼린저 밴드 지표\n\n", "drawdown": "Draw Down 지표\n\n"}
TYPING = {"sma": "Optional", "hwc": "Optional", "qstick": "Literal", "decay": "Literal"}
# computed with pandas alone: the library is not imported
PANDAS_ONLY = {"cross", "cross_value"}

# name, module, defaults the host sees, the documentation's title line
MODULES = [
    ("kama", "moving_average._rotel", (["CLOSE"], 2, 30, 1, 0, False), "Kaufman's Adaptive Moving Average (KAMA)"),
    ("linreg", "moving_average._nuzom", (["CLOSE"], 0, False), "Linear Regression Moving Average (linreg)"),
    ("tema", "moving_average._bubem", (["CLOSE"], 0, False), "Triple Exponential Moving Average (TEMA)"),
    ("ema", "moving_average._rolem", (["CLOSE"], 0, False), "Exponential Moving Average (EMA)"),
    ("alma", "moving_average._fuzun", (["CLOSE"], 0, False), "Arnaud Legoux Moving Average (ALMA)"),
    ("hma", "moving_average._sifom", (["CLOSE"], 0, False), "Hull Moving Average (HMA)"),
    ("vwap", "moving_average._zazas", (["HIGH", "LOW", "CLOSE", "VOLUME"], 0, False),
     "Volume Weighted Average Price (VWAP)"),
    ("vwma", "moving_average._vonin", (["CLOSE", "VOLUME"], 0, False), "Volume Weighted Moving Average (VWMA)"),
    ("wcp", "moving_average._zisen", (["HIGH", "LOW", "CLOSE"], 0, False), "Weighted Closing Price (WCP)"),
    ("hwma", "moving_average._ralun", (["CLOSE", "CLOSE"], False), "HWMA (Holt-Winter Moving Average)"),
    ("hl2", "moving_average._bedam", ([], False), "Indicator: HL2"),
    ("hlc3", "moving_average._bevur", ([], False), "Indicator: HLC3"),
    ("ohlc4", "moving_average._nabir", ([], False), "Indicator: OHLC4"),
    ("midpoint", "moving_average._midpoint", ([], False), "Indicator: Midpoint"),
    ("midprice", "moving_average._galel", ([], False), "Indicator: Midprice"),
    ("sma", "moving_average._direl", (10, "CLOSE", None, False), "단순이동평균(SMA: Simple Moving Average) 계산 함수"),
    ("ha", "candle._fezom", (["OPEN", "HIGH", "LOW", "CLOSE"], False), "Heikin Ashi Candles (HA)"),
    # momentum
    ("rsi", "momentum._fupun", ("CLOSE", 14, 100.0, 1, False), "상대강도지수(RSI: Relative Strength Index)"),
    ("macd", "momentum._lolan", ("CLOSE", 12, 26, 9, False), "MACD (Moving Average Convergence Divergence)"),
    ("stoch", "momentum._gizen", (HLC, 14, 3, 3, False), "스토케스틱 오실레이터 (Stochastic Oscillator)"),
    ("cci", "momentum._nunis", (HLC, 14, 0.015, False), "CCI (Commodity Channel Index)"),
    ("tsi", "momentum._lafom", (["CLOSE"], 13, 25, 13, 100.0, 1, 0, False), "True Strength Index (TSI)"),
    ("apo", "momentum._mebul", (["CLOSE"], 12, 26, 0, False), "Absolute Price Oscillator (APO)"),
    ("fisher", "momentum._taves", (["HIGH", "LOW"], 9, 1, 0, False), "Fisher Transform (FISHT)"),
    ("rsx", "momentum._gosar", (["CLOSE"], 1, 0, False), "Relative Strength Xtra (rsx)"),
    ("uo", "momentum._famir", (HLC, 1, 0, False), "Ultimate Oscillator (UO)"),
    ("pgo", "momentum._ruzol", (HLC, 0, False), "Pretty Good Oscillator (PGO)"),
    ("mom", "momentum._lipim", (["CLOSE"], 0, False), "Momentum (MOM)"),
    # trend
    ("psar", "trend._ziter", (HLC, 0.0, 0.0, 0.0, False), "Parabolic SAR (Stop and Reverse)"),
    ("qstick", "trend._metun", (["OPEN", "CLOSE"], 10, "sma", False), "Q Stick 지표"),
    ("adx", "trend._gagum", (HLC, 14, 14, 100.0, 1, False), "ADX (Average Directional Movement)"),
    ("chop", "trend._puvul", (HLC, 14, 1, 100.0, False), "Choppiness Index."),
    ("cksp", "trend._somim", (HLC, 10, 1.0, 9, False), "Chande Kroll Stop"),
    ("aroon", "trend._sotis", (["HIGH", "LOW"], 10, 100, False), "Aroon 오실레이터 (Aroon Oscillator)"),
    ("vortex", "trend._vortex", (HLC, 14, 1, False), "Vortex 추세 지표"),
    ("ttm_trend", "trend._tosul", (HLC, 6, False), "TTM 추세"),
    ("decay", "trend._decay", ("CLOSE", 5, "lin", False), "Decay"),
    ("amat", "trend._talis", ("CLOSE", 8, 21, 2, False), "AMAT (Archer Moving Averages Trends)"),
    ("decreasing", "trend._decreasing", ("CLOSE", 1, False, True, False), "감소 확인"),
    ("increasing", "trend._increasing", ("CLOSE", 1, False, True, False), "증가 확인"),
    ("dpo", "trend._nudul", ("CLOSE", 20, True, False), "추세제거 가격 오실레이터 (Detrend Price Oscillator)"),
    ("vhf", "trend._fabem", ("CLOSE", 28, False), "Vertical Horizontal 필터"),
    # volatility
    ("aberration", "volatility._aberration", (HLC, 5, 15, False), "Keltner Channels과 유사한 변동성 지표"),
    ("accbands", "volatility._fubal", (HLC, 10, 4, 1, False), "ACCBANDS (Acceleration Bands)"),
    ("atr", "volatility._vutem", (HLC, 14, 1, False), "ATR (Average True Range)"),
    ("bbands", "volatility._pipun", ("CLOSE", 5, 2.0, False), "볼린저밴드(Bollinger Bands)"),
    ("donchian", "volatility._tebum", (["HIGH", "LOW"], 20, 20, 0, False), "Donchian 채널 (DC)"),
    ("hwc", "volatility._voril", ("CLOSE", None, None, None, None, None, False), "홀트-윈터 채널 (Holt-Winter Channel)"),
    ("kc", "volatility._visal", (HLC, 20, 2.0, False), "켈트너 채널 (Keltner Channels). 볼린저 밴드와 유사한 변동성 지표."),
    ("massi", "volatility._zumen", (["HIGH", "LOW"], 9, 25, False), "Mass Index (MASSI)"),
    ("natr", "volatility._lopir", (HLC, 20, 1, False), "NATR (Normailized Average True Range)"),
    ("pdist", "volatility._depon", (["OPEN", "HIGH", "LOW", "CLOSE"], 1, False), "Price Distance (PDIST) 지표"),
    ("rvi", "volatility._sezer", (HLC, 14, 100.0, False), "RVI (Relative Volatility Index) 지표. RSI와 달리 표준편차를 누적."),
    ("thermo", "volatility._tusos", (["HIGH", "LOW"], 20, 1, 2.0, 0.5, False),
     "엘더 온도 지표 (Elders Thermometer). 변동성 측정 지표"),
    ("true_range", "volatility._pobur", (HLC, 1, False), "True Range. 가장 단순한 변동성 지표."),
    ("ui", "volatility._nenim", ("CLOSE", 14, 100.0, False), "Ulcer Index. 하향 변동성 지표로 큰 하락폭을 강조."),
    # volume
    ("ad", "volume._ledis", (HLCVO, False), "매집/분산 지표 (Accumulation/Distribution)"),
    ("adosc", "volume._gazon", (HLCVO, 12, 26, False),
     "매집/분산 오실레이터 (Accumulation/Distribution Oscillator) 또는 Chaikin 오실레이터"),
    ("cmf", "volume._bazim", (HLCVO, 20, False), "Chaikin 자금흐름 (Money Flow) 지표"),
    ("efi", "volume._tunom", (["CLOSE", "VOLUME"], 13, 1, False), "엘더 포스 지수 (Elder's Force Index)"),
    ("eom", "volume._beden", (HLCV, 14, 100000000, False), "Ease of Movement 지표"),
    ("kvo", "volume._bagen", (HLCV, 34, 55, 13, False), "클린저 거래량 오실레이터 (Klinger Volume Oscillator)"),
    ("mfi", "volume._naful", (HLCV, 14, 1, False), "자금 흐름 지수 (Money Flow Index)"),
    ("nvi", "volume._nimum", (["CLOSE", "VOLUME"], 13, 1000, False), "음수 거래량 지수 (Negative Volume Index)"),
    ("obv", "volume._zimam", (["CLOSE", "VOLUME"], False), "잔고 거래량 (On Balance Volume: OBV) 지표"),
    ("pvi", "volume._fonos", (["CLOSE", "VOLUME"], 13, 1000, False), "양수 거래량 지수 (Positive Volume Index)"),
    ("pvol", "volume._bimem", (["CLOSE", "VOLUME"], False), "가격-거래량 곱 지표 (Price-Volume)"),
    ("pvr", "volume._nezel", (["CLOSE", "VOLUME"], False), "가격 거래량 순위 (Price Volume Rank) 지표"),
    ("pvt", "volume._lolun", (["CLOSE", "VOLUME"], False), "가격-거래량 추세 (Price-Volume Trend) 지표"),
    ("vp", "volume._sorem", (["CLOSE", "VOLUME"], 10, False), "거래량 분포 (Volume Profile)"),
    # statistics
    ("entropy", "statistics._entropy", ("CLOSE", 10, False), "이동 엔트로피(Entropy)"),
    ("kurtosis", "statistics._kurtosis", ("CLOSE", 30, False), "이동 첨도 (Rolling Kurtosis)"),
    ("mad", "statistics._mesam", ("CLOSE", 30, False), "이동 평균절대편차 (Rolling Mean Absolute Deviation)"),
    ("median", "statistics._median", ("CLOSE", 30, False), "이동 중앙값 (Rolling Median)"),
    ("quantile", "statistics._quantile", ("CLOSE", 30, 0.0, False), "이동 분위수 (Rolling Quantile)"),
    ("skew", "statistics._skew", ("CLOSE", 30, False), "이동 왜도 (Rolling Skew)"),
    ("stdev", "statistics._vupen", ("CLOSE", 30, False), "이동 표준편차 (Rolling Standard Deviation)"),
    ("variance", "statistics._variance", ("CLOSE", 30, False), "이동 분산 (Rolling Variance)"),
    ("zscore", "statistics._bigus", ("CLOSE", 30, False), "이동 Z-스코어 (Rolling Z Score)"),
    # performance
    ("log_return", "performance._sesur", ("CLOSE", 1, False, False), "로그 수익률 (Log Return)"),
    ("percent_return", "performance._vagur", ("CLOSE", 1, False, False), "퍼센트 수익률 (Percent Return)"),
    ("drawdown", "performance._drawdown", ("CLOSE", False), "고점대비 하락 (Draw Down)"),
    # utility
    ("above", "utility._above", ("ABOVE", False), "A 시계열 값이 B 시계열 값 이상이면 True, 미만이면 False를 반환하는 함수"),
    ("below", "utility._below", ("BELOW", False), "A 시계열 값이 B 시계열 값 이하이면 True, 초과면 False를 반환하는 함수"),
    ("above_value", "utility._nosum", ("ABOVE", False), "시계열 값이 기준 설정값 이상이면 True, 미만이면 False를 반환하는 함수"),
    ("below_value", "utility._lozom", ("BELOW", False), "시계열 값이 기준 설정값 이하이면 True, 초과면 False를 반환하는 함수"),
    ("cross", "utility._cross", ("CROSS_UP", "CROSS_DOWN", False), "두 시그널이 교차하는 지점을 찾아내는 함수"),
    ("cross_value", "utility._gisus", ("CROSS_UP", "CROSS_DOWN", False), "시그널이 설정값을 교차하는 지점을 찾아내는 함수"),
]


@pytest.mark.parametrize("name, path, defaults, title", MODULES)
def test_module_and_function(name, path, defaults, title):
    module = importlib.import_module(f"tulvan.analysis.stock.ta.{path}")
    function = getattr(indicators, name)
    assert module.__dict__[name] is function is getattr(tulvan, name)
    assert (function.__name__, function.__qualname__, function.__module__) == (name, name, module.__name__)
    assert function.__defaults__ == defaults and function.__kwdefaults__ is None
    assert module.__doc__ == MODULE_DOCS.get(name, f"{name} 지표\n\n")
    library = set() if name in PANDAS_ONLY else {"ta"}
    assert module.pd is pd and all(getattr(module, key) is pandas_ta_classic for key in library)

    public = {key for key in vars(module) if not key.startswith("_")}
    imported = {TYPING[name]} if name in TYPING else set()
    assert all(getattr(module, key) is getattr(typing, key) for key in imported)
    if name == "sma":  # no __all__: a star import takes every public name
        assert not hasattr(module, "__all__")
    else:
        assert module.__all__ == [name]
    assert public == {name, "pd", *library, *imported}

    # the documentation names every parameter, in order, as it is declared
    signature = inspect.signature(function)
    lines = inspect.getdoc(function).splitlines()
    assert lines[0] == title
    documented = [line.split(":")[1] for line in lines if line.startswith(":param ")]
    assert documented == [f"param {p.annotation} {p.name}" for p in signature.parameters.values()]
    assert signature.return_annotation == "pd.DataFrame"
    if name != "sma" and not any(line.startswith(">>> ") for line in lines):  # sessions: see below
        assert lines[-4:] == ["##### 예제 코드", "from tulvan.data import daily_stock",
                              "from tulvan.analysis.stock.ta import *", 'df = daily_stock("005930")']


# Documentation examples that fetch the first half of 2023 rather than 2022.
FIRST_HALF_OF_2023 = {"aberration", "accbands", "atr"}
SESSIONS = sorted(name for name in indicators.__all__
                  if ".columns[21:].tolist()" in (getattr(indicators, name).__doc__ or ""))


# Examples that call the indicator with more than the table.
EXAMPLE_ARGUMENTS = {"dpo": {"length": 5}}
# Examples that go on to show the last ten rows of the columns added.
TEN_ROWS = {"macd", "rsi", "stoch"}


@pytest.mark.parametrize("name", SESSIONS)
def test_the_example_session_lists_the_columns_the_indicator_adds(name):
    function = getattr(indicators, name)
    lines = inspect.getdoc(function).splitlines()
    start, end = ("20230101", "20230630") if name in FIRST_HALF_OF_2023 else ("20220101", "20221231")
    arguments = EXAMPLE_ARGUMENTS.get(name, {})
    call = f"tl.{name}(df{''.join(f', {key}={value!r}' for key, value in arguments.items())})"
    session = lines[lines.index("##### 예제 코드") + 1:]
    shown = session[3]
    assert session == [">>> import tulvan as tl", f'>>> df = tl.daily_stock("005930", "{start}", "{end}")',
                       f">>> {call}.columns[21:].tolist()", shown,
                       *([f">>> {call}.iloc[-10:, 21:]  # 마지막 10일의 결과 컬럼"] if name in TEN_ROWS else [])]
    assert ast.literal_eval(shown) == list(function(price_table(), **arguments).columns[21:])


def test_signatures():
    assert str(inspect.signature(kama)) == (
        "(df: 'pd.DataFrame', columns: 'list[str]' = ['CLOSE'], fast: 'int' = 2, slow: 'int' = 30, "
        "drift: 'int' = 1, offset: 'int' = 0, inplace: 'bool' = False) -> 'pd.DataFrame'"
    )
    assert str(inspect.signature(sma)) == (
        "(df: 'pd.DataFrame', length: 'int' = 10, column: 'str' = 'CLOSE', "
        "out_column: 'Optional[str]' = None, inplace: 'bool' = False) -> 'pd.DataFrame'"
    )


def test_the_package_exports_every_indicator():
    names = [name for name, *_ in MODULES]
    assert sorted(indicators.__all__) == sorted(names)
    assert set(names) <= set(tulvan.__all__)
    star = {}
    exec("from tulvan.analysis.stock.ta import *", star)
    assert {name: star[name] for name in names} == {name: getattr(indicators, name) for name in names}


@pytest.mark.parametrize("function", [kama, hl2, ha, wcp])
def test_default_list_is_shared_and_never_changed(prices, function):
    default = function.__defaults__[0]
    expected = list(default)
    for _ in range(2):
        try:
            function(prices)
        except TypeError:  # hl2 without columns: the library's refusal
            pass
    assert function.__defaults__[0] is default and default == expected


def test_ta_is_read_at_call_time_and_called_as_declared(monkeypatch, prices):
    library = Library(a_series)
    monkeypatch.setattr(module_of(kama), "ta", library)
    result = kama(prices, ["OPEN", "CLOSE", "OPEN"], slow=7)
    [(name, args, kwargs)] = library.calls
    assert name == "kama"
    assert [series.name for series in args] == ["OPEN", "CLOSE", "OPEN"]
    assert all(series.equals(prices[series.name]) for series in args)
    assert kwargs == {"fast": 2, "slow": 7, "drift": 1, "offset": 0}
    assert list(result.columns) == [*prices.columns, "RESULT"]


# Each way the host hands a call over; the library sees the same call, its
# keywords in signature order (a renamed one under the library's name, a fixed
# one last).
@pytest.mark.parametrize(
    "function, call, series, keywords",
    [
        (kama, lambda f, df: f(df, ["OPEN", "CLOSE"], 2, 7), ["OPEN", "CLOSE"],
         {"fast": 2, "slow": 7, "drift": 1, "offset": 0}),
        (kama, lambda f, df: f(df, slow=7, columns=["OPEN", "CLOSE"]), ["OPEN", "CLOSE"],
         {"fast": 2, "slow": 7, "drift": 1, "offset": 0}),
        (kama, lambda f, df: functools.partial(f, slow=7)(**{"df": df, "columns": ["OPEN", "CLOSE"]}),
         ["OPEN", "CLOSE"], {"fast": 2, "slow": 7, "drift": 1, "offset": 0}),
        (kama, lambda f, df: next(map(f, [df], [["OPEN", "CLOSE"]], [2], [7])), ["OPEN", "CLOSE"],
         {"fast": 2, "slow": 7, "drift": 1, "offset": 0}),
        (indicators.kvo, lambda f, df: f(df, long=50, fast=30), HLCV, {"fast": 30, "slow": 50, "signal": 13}),
        (indicators.above, lambda f, df: f(df, "OPEN", column_b="CLOSE"), ["OPEN", "CLOSE"], {"asint": False}),
    ],
)
def test_every_way_of_calling_hands_the_library_the_same_call(monkeypatch, prices, function, call, series, keywords):
    library = Library(a_series)
    monkeypatch.setattr(module_of(function), "ta", library)
    call(function, prices)
    [(name, args, kwargs)] = library.calls
    assert (name, [s.name for s in args]) == (function.__name__, series)
    assert list(kwargs.items()) == list(keywords.items())


@pytest.mark.parametrize("inplace, works_on_callers_table", [(False, False), (None, False), (0, False), (True, True), ("x", True)])
def test_pd_is_read_at_call_time_and_the_join_is_its_concat(monkeypatch, prices, inplace, works_on_callers_table):
    module = module_of(ha)
    monkeypatch.setattr(module, "ta", Library(a_series))
    joined = object()
    fake_pd = Library(lambda args: joined)
    monkeypatch.setattr(module, "pd", fake_pd)
    assert ha(prices, inplace=inplace) is joined
    [(name, (frames,), kwargs)] = fake_pd.calls
    assert name == "concat" and kwargs == {"axis": 1}
    assert (frames[0] is prices) == works_on_callers_table
    assert frames[1].name == "RESULT"


@pytest.mark.parametrize("function, added", [(ha, ["HA_open", "HA_high", "HA_low", "HA_close"]), (mom, ["MOM_10"])])
@pytest.mark.parametrize("inplace", [False, None, True, "x"])
def test_joined_result_never_changes_the_callers_table(prices, inplace, function, added):
    before = prices.copy()
    result = function(prices, inplace=inplace)
    assert result is not prices
    pd.testing.assert_frame_equal(prices, before)
    pd.testing.assert_frame_equal(result.iloc[:, :21], before)
    assert list(result.columns[21:]) == added


def test_joining_twice_repeats_the_result_columns(prices):
    twice = ha(ha(prices))
    assert list(twice.columns[21:]) == ["HA_open", "HA_high", "HA_low", "HA_close"] * 2


def many_blocks(table):
    """The table with 120 more columns, each in a block of its own (what adding columns one by one leaves)."""
    more = [pd.Series(float(i), index=table.index, name=f"X{i}") for i in range(120)]
    return pd.concat([table, *more], axis=1)


def with_attrs(table):
    table.attrs["source"] = "test"
    return table


class SelfCopying(pd.DataFrame):
    """A table whose copy is the table itself: the engine then works on the caller's table."""

    def copy(self, deep=True):
        return self


# Where the engine works on its own copy it may build the joined table by
# inserting the result into the copy instead of calling concat: only where the
# table is provably concat's. These tables and answers cover what concat
# treats specially; each says whether a named series on the table's own rows
# may be inserted (the rest must go to concat).
JOIN_TABLES = [  # the table, the column handed to the library, pandas options in force, whether it may be inserted into
    pytest.param(lambda t: t, "CLOSE", (), True, id="RangeIndex"),
    pytest.param(lambda t: t.set_index("DATE"), "CLOSE", (), True, id="DatetimeIndex"),
    pytest.param(lambda t: t.set_index(t["DATE"].dt.tz_localize("Asia/Seoul").rename(None)), "CLOSE", (), True,
                 id="DatetimeIndex with a time zone"),
    pytest.param(lambda t: t.set_axis([i // 2 for i in range(len(t))]), "CLOSE", (), True, id="duplicate row labels"),
    pytest.param(lambda t: t.set_index(["SYMBOL", "DATE"]), "CLOSE", (), True, id="MultiIndex rows"),
    pytest.param(many_blocks, "CLOSE", (), True, id="a table of many blocks"),
    pytest.param(lambda t: t, "CLOSE", ("mode.copy_on_write", True), True, id="copy on write"),
    pytest.param(lambda t: t.set_axis(pd.MultiIndex.from_product([["PRICE"], t.columns]), axis=1),
                 ("PRICE", "CLOSE"), (), False, id="MultiIndex columns"),
    pytest.param(lambda t: t.rename_axis(columns="FIELD"), "CLOSE", (), False, id="named columns"),
    pytest.param(lambda t: t.set_axis(range(t.shape[1]), axis=1), 5, (), False, id="integer column labels"),
    pytest.param(lambda t: t.set_axis(pd.Index(range(t.shape[1]), dtype=object), axis=1), 5, (), True,
                 id="integer column labels of object type"),
    pytest.param(lambda t: t.set_axis(pd.Index(t.columns, dtype="string"), axis=1), "CLOSE", (), False,
                 id="string-typed column labels"),
    pytest.param(lambda t: t.set_flags(allows_duplicate_labels=False), "CLOSE", (), False,
                 id="duplicate labels refused"),
    pytest.param(with_attrs, "CLOSE", (), False, id="attrs"),
    pytest.param(lambda t: t, "CLOSE", ("future.infer_string", True), False, id="string inference"),
    pytest.param(SelfCopying, "CLOSE", (), False, id="a table whose copy is itself"),
]


def named(series, name="RESULT"):
    return pd.Series([1.5 * i for i in range(len(series))], index=series.index, name=name)


def renames_its_input(series):
    series.name = "TOUCHED"
    return named(series)


def renamed_rows(series):
    return named(series).set_axis(series.index.set_names([f"OTHER{i}" for i in range(series.index.nlevels)]))


JOIN_ANSWERS = [  # the library's answer, made from its input series; whether it may be inserted
    pytest.param(named, True, id="series on the table's rows"),
    pytest.param(lambda s: named(s).set_axis(s.index.copy(deep=True)), True, id="series on an equal index"),
    pytest.param(lambda s: named(s, "CLOSE"), True, id="series named like a column"),
    pytest.param(renames_its_input, True, id="a library that renames its input"),
    pytest.param(lambda s: named(s).iloc[::2], False, id="series on fewer rows"),
    pytest.param(lambda s: named(s).iloc[::-1], False, id="series on reordered rows"),
    pytest.param(renamed_rows, False, id="series on rows named otherwise"),
    pytest.param(lambda s: named(s, None), False, id="unnamed series"),
    pytest.param(lambda s: named(s, 7), False, id="series with a number for a name"),
    pytest.param(lambda s: pd.DataFrame({"A": named(s), "B": named(s) * 2}), False, id="table"),
    pytest.param(lambda s: None, False, id="None"),
]


@pytest.mark.parametrize("answer, answer_insertable", JOIN_ANSWERS)
@pytest.mark.parametrize("make_table, column, options, table_insertable", JOIN_TABLES)
def test_the_joined_table_is_concats_however_it_is_built(monkeypatch, prices, make_table, column, options,
                                                         table_insertable, answer, answer_insertable):
    answers, inserted = [], []

    def library_answer(args):
        answers.append(answer(args[0]))
        return answers[-1]

    def insert(*args, **kwargs):
        inserted.append(args)
        return real_insert(*args, **kwargs)

    real_insert = pd.DataFrame.insert
    monkeypatch.setattr(module_of(kama), "ta", Library(library_answer))
    monkeypatch.setattr(pd.DataFrame, "insert", insert)
    with pd.option_context(*options) if options else contextlib.nullcontext():
        table = make_table(prices)
        before = pd.DataFrame.copy(table)
        copy = table.copy()
        try:
            expected = pd.concat([copy, answer(copy[column])], axis=1)
        except Exception as error:  # concat's own refusal (rows it cannot align, labels the table refuses)
            with pytest.raises(type(error)) as caught:
                kama(table, [column])
            assert str(caught.value) == str(error) and not inserted
            return
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # nor any warning concat would not give
            joined = kama(table, [column])

        assert bool(inserted) == (table_insertable and answer_insertable)
        pd.testing.assert_frame_equal(joined, expected, check_exact=True, check_index_type=True,
                                      check_column_type=True, check_flags=True, check_freq=True)
        assert type(joined) is pd.DataFrame and joined.attrs == expected.attrs
        if joined.columns.is_unique:  # the series a user selects is the table's, not the one the library was given
            pd.testing.assert_series_equal(joined[column], expected[column])
        # the joined table holds copies: writing into it reaches neither the caller's table nor the library's answer
        [given] = answers
        given_before = None if given is None else given.copy()
        for position, dtype in enumerate(joined.dtypes):
            if dtype.kind in "iuf":
                joined.iat[0, position] += 1
        pd.testing.assert_frame_equal(table, before)
        assert given is None or given.equals(given_before)


def test_a_library_result_of_none_joins_nothing(monkeypatch, prices):
    monkeypatch.setattr(module_of(wcp), "ta", Library())
    result = wcp(prices, inplace=True)
    assert result is not prices
    pd.testing.assert_frame_equal(result, prices)


@pytest.mark.parametrize("inplace, in_place", [(False, False), (None, False), (0, False), (True, True), ("x", True)])
def test_sma_writes_into_the_callers_table_exactly_in_place(prices, inplace, in_place):
    before = prices.copy()
    result = sma(prices, inplace=inplace)
    assert (result is prices) == in_place
    assert list(result.columns) == [*before.columns, "SMA_10"]
    if not in_place:
        pd.testing.assert_frame_equal(prices, before)


def test_inplace_whose_truth_fails_changes_nothing(prices):
    before = prices.copy()
    with pytest.raises(ValueError, match="ambiguous"):
        sma(prices, inplace=pd.Series([True, False]))
    pd.testing.assert_frame_equal(prices, before)


@pytest.mark.parametrize("length, column", [(10, "SMA_10"), (5, "SMA_5"), (-3, "SMA_-3"), (0, "SMA_0")])
def test_sma_names_its_column_after_the_length_given(monkeypatch, prices, length, column):
    library = Library(lambda args: pd.Series(2.0, index=args[0].index, name="ignored"))
    monkeypatch.setattr(module_of(sma), "ta", library)
    result = sma(prices, length, "OPEN")
    [(name, (series,), kwargs)] = library.calls
    assert (name, series.name, kwargs) == ("sma", "OPEN", {"length": length})
    assert list(result.columns) == [*prices.columns, column] and (result[column] == 2.0).all()


def test_sma_replaces_a_column_of_its_name_where_it_stands(prices):
    again = sma(sma(prices))
    assert list(again.columns) == [*prices.columns, "SMA_10"]
    over_close = sma(prices, out_column="CLOSE")
    assert list(over_close.columns) == list(prices.columns)
    pd.testing.assert_series_equal(over_close["CLOSE"], pandas_ta_classic.sma(prices["CLOSE"], length=10),
                                   check_names=False)


@pytest.mark.parametrize(
    "function, kwargs, dropped, missing",
    [
        (vwap, {}, "VOLUME", "VOLUME"),
        (ha, {}, "OPEN", "OPEN"),
        (wcp, {"columns": ["HIGH", "NOPE", "LOW"]}, None, "NOPE"),
        (sma, {"column": "NOPE", "inplace": True}, None, "NOPE"),
        (sma, {"out_column": "MA", "inplace": True}, "CLOSE", "CLOSE"),
    ],
)
def test_a_missing_column_raises_the_tables_key_error_before_anything_happens(monkeypatch, prices, function, kwargs,
                                                                              dropped, missing):
    library = Library(a_series)
    monkeypatch.setattr(module_of(function), "ta", library)
    table = prices.drop(columns=[dropped]) if dropped else prices
    before = table.copy()
    with pytest.raises(KeyError) as caught:
        function(table, **kwargs)
    assert caught.value.args == (missing,)
    assert library.calls == []
    pd.testing.assert_frame_equal(table, before)
