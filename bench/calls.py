"""Calls of native functions against Python functions doing the same work.

Each Python function has the native one's signature and does what its body
does: the same type tests, lookups and calls. What a body reaches outside
itself (the code lists, the worker, the indicator library, pandas) is replaced
by stand-ins that answer at once, in the native module and in this one alike,
so the figures are the calls' own cost: binding the arguments, testing their
types, reading the module's globals, telling the market. Each side's result is
checked equal before it is timed.

    python -m bench.calls [--calls 200000] [--repeat 7] [--seed 1]
"""

import argparse
import contextlib
import dataclasses
import functools
import itertools
import random
import timeit
import types
from typing import Callable

from tulvan.analysis.stock.ta.momentum import _fupun
from tulvan.analysis.stock.ta.moving_average import _direl
from tulvan.data.stock import daily, symbol

KOSPI, KOSDAQ = "유가증권", "코스닥"


def returns(value):
    """A function of no arguments, implemented in C, that returns `value`."""
    return itertools.repeat(value).__next__


def code_list(listed, every_code):
    """Stands in for a memoised code list: code_list()["SYMBOL"].eq(code).any() tells whether `code` is listed."""
    yes, no = types.SimpleNamespace(any=returns(True)), types.SimpleNamespace(any=returns(False))
    answers = {code: yes if code in listed else no for code in every_code}
    return returns({"SYMBOL": types.SimpleNamespace(eq=answers.__getitem__)})


def indicator_library():
    """The indicator library and pandas, answering at once."""

    def indicator(series, **keywords):
        return series

    def concat(frames, axis=0):
        return frames

    return types.SimpleNamespace(rsi=indicator, sma=indicator), types.SimpleNamespace(concat=concat)


# ---------------------------------------------------------------- Python equivalents
# They read the stand-ins from this module's globals, as the native bodies read
# theirs from their module's.

symbol_kospi_stock = symbol_kosdaq_stock = get_stock_market = _daily_stock = ta = pd = None


def argument_error(name, expected, value):
    return TypeError(f"Argument '{name}' has incorrect type (expected {expected}, got {type(value).__name__})")


def py_get_stock_market(symbol: str) -> str:
    if type(symbol) is not str:
        raise argument_error("symbol", "str", symbol)
    if symbol_kospi_stock()["SYMBOL"].eq(symbol).any():
        return KOSPI
    if symbol_kosdaq_stock()["SYMBOL"].eq(symbol).any():
        return KOSDAQ
    raise ValueError(f'symbol="{symbol}" : 알 수 없는 종목코드입니다')


def py_daily_stock(symbol: str, start_date=None, end_date=None):
    if type(symbol) is not str:
        raise argument_error("symbol", "str", symbol)
    market = get_stock_market(symbol)
    if market == KOSPI:
        path = "/stock/m001/hist_info"
    elif market == KOSDAQ:
        path = "/stock/m003/hist_info"
    else:
        raise ValueError(f'symbol="{symbol}" : 종목의 시장을 알 수 없습니다 (market={market!r})')
    return _daily_stock(path, symbol, start_date, end_date)


def py_rsi(df, column: str = "CLOSE", length: int = 14, scalar: float = 100.0, drift: int = 1, inplace=False):
    scalar = float(scalar)
    if type(column) is not str:
        raise argument_error("column", "str", column)
    if type(length) is not int:
        raise argument_error("length", "int", length)
    if type(drift) is not int:
        raise argument_error("drift", "int", drift)
    if not inplace:
        df = df.copy()
    result = ta.rsi(df[column], length=length, scalar=scalar, drift=drift)
    return pd.concat([df, result], axis=1)


def py_sma(df, length: int = 10, column: str = "CLOSE", out_column=None, inplace=False):
    if type(length) is not int:
        raise argument_error("length", "int", length)
    if type(column) is not str:
        raise argument_error("column", "str", column)
    if out_column is not None and type(out_column) is not str:
        raise argument_error("out_column", "str", out_column)
    if not inplace:
        df = df.copy()
    result = ta.sma(df[column], length=length)
    df[out_column if out_column is not None else f"SMA_{length}"] = result
    return df


# ---------------------------------------------------------------- cases

@contextlib.contextmanager
def stand_ins(module, values):
    """Sets the stand-ins in a native module's globals and in this module's, then puts the originals back."""
    namespaces = (vars(module), globals())
    saved = [(namespace, name, namespace[name]) for namespace in namespaces for name in values]
    for namespace in namespaces:
        namespace.update(values)
    try:
        yield
    finally:
        for namespace, name, value in saved:
            namespace[name] = value


@dataclasses.dataclass
class Case:
    label: str
    expression: str  # evaluated with `f` bound to each side's function
    names: dict  # what else the expression reads
    native: Callable
    python: Callable
    module: types.ModuleType  # the native module, whose globals take the stand-ins
    stand_ins: dict
    calls: int = 1  # calls of the function in one evaluation
    bind: Callable = lambda function: function  # what `f` is made of the function


def cases(kospi, kosdaq):
    every_code = [*kospi, *kosdaq]
    lists = {"symbol_kospi_stock": code_list(kospi, every_code),
             "symbol_kosdaq_stock": code_list(kosdaq, every_code)}
    routing = {"get_stock_market": {**dict.fromkeys(kospi, KOSPI), **dict.fromkeys(kosdaq, KOSDAQ)}.get,
               "_daily_stock": "{}".format}  # answers the path it was given
    library, pandas = indicator_library()
    indicators = {"ta": library, "pd": pandas}
    prices = {"df": {"CLOSE": 1.0}}
    lookup = (symbol.get_stock_market.__wrapped__, py_get_stock_market, symbol, lists)
    history = (daily.daily_stock, py_daily_stock, daily, routing)
    rsi = (_fupun.rsi, py_rsi, _fupun, indicators)
    sma = (_direl.sma, py_sma, _direl, indicators)
    return [
        Case("get_stock_market(code)", "f(code)", {"code": kosdaq[0]}, *lookup),
        Case("get_stock_market(symbol=code)", "f(symbol=code)", {"code": kosdaq[0]}, *lookup),
        Case("list(map(get_stock_market, codes))", "list(map(f, codes))", {"codes": every_code}, *lookup,
             calls=len(every_code)),
        Case("daily_stock(code, start, end)", 'f(code, "20230102", "20230131")', {"code": kosdaq[0]}, *history),
        Case("daily_stock(code, end_date=end)", 'f(code, end_date="20230131")', {"code": kospi[0]}, *history),
        Case("rsi(df)", "f(df)", prices, *rsi),
        Case("rsi(df, 'CLOSE', 10, 100, 2)", 'f(df, "CLOSE", 10, 100, 2)', prices, *rsi),
        Case("partial(rsi, length=10)(df)", "f(df)", prices, *rsi,
             bind=lambda function: functools.partial(function, length=10)),
        Case("sma(df, length=20)", "f(df, length=20)", prices, *sma),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=200_000, help="calls in one timed run")
    parser.add_argument("--repeat", type=int, default=7, help="timed runs of each side, alternating; the best counts")
    parser.add_argument("--seed", type=int, default=1, help="seed of the stock codes")
    options = parser.parse_args()

    codes = [f"{code:06d}" for code in random.Random(options.seed).sample(range(1, 1_000_000), 200)]
    print(f"{'call':36} {'native ns':>10} {'python ns':>10} {'ratio':>6}")
    for case in cases(codes[:100], codes[100:]):
        evaluations = max(1, options.calls // case.calls)
        with stand_ins(case.module, case.stand_ins):
            namespaces = [{**case.names, "f": case.bind(function)} for function in (case.native, case.python)]
            results = [eval(case.expression, namespace) for namespace in namespaces]
            assert results[0] == results[1], (case.label, results)
            best = [float("inf"), float("inf")]
            for _ in range(options.repeat):
                for side, namespace in enumerate(namespaces):
                    seconds = timeit.timeit(case.expression, number=evaluations, globals=namespace)
                    best[side] = min(best[side], seconds / (evaluations * case.calls))
        native, python = best
        print(f"{case.label:36} {native * 1e9:>10.1f} {python * 1e9:>10.1f} {native / python:>6.2f}")


if __name__ == "__main__":
    main()
