"""The names a run over a period stands in for: replaced by a pass-through, nothing changes.

A whole-period run does itself, in C++, what some names of its module would do (the day function, the
single-stock update, the day it reads, the initial cash of a table, the empty tables), while each is
the package's own; a caller who replaces one gets the run made through the names. A name the run relies
on but does not test would be skipped where a caller replaced it. So each function and table of
refem's and portfolio's globals is replaced here by a stand-in that passes everything through and
counts what it is asked: the run must come out as the one-day functions called day by day make it,
and ask the stand-in as often.
"""

import types

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import portfolio, refem

A, B, C = "005930", "000660", "035420"
DAYS = [day.date() for day in pd.bdate_range("2023-03-06", periods=6)]
CLOSES = {A: [52_000, 53_000, 51_500, 50_800, 52_400, 53_100], B: [88_000, 90_500, 89_000, 91_200, 92_000, 90_100],
          C: [4_100, 4_150, 4_080, 4_210, 4_300, 4_260]}


def stood_in(module):
    """The functions and tables of `module`'s globals a run may ask for (its own and those it imported)."""
    names = []
    for name, value in vars(module).items():
        if name.startswith("__") or isinstance(value, (type, types.ModuleType)):
            continue
        if isinstance(value, pd.DataFrame) or (callable(value) and getattr(value, "__module__", "") != "typing"):
            names.append(name)
    return names


class Counted(pd.DataFrame):
    """An empty table standing in for one of const's: the same columns, its copies counted."""

    copies = 0

    def copy(self, deep=True):
        type(self).copies += 1
        return pd.DataFrame(self).copy(deep)


def pass_through(value):
    """A stand-in doing what `value` does, and the count of what it was asked."""
    if isinstance(value, pd.DataFrame):
        stand_in = type("CountedTable", (Counted,), {"copies": 0})(value)
        return stand_in, lambda: type(stand_in).copies
    calls = []

    def stand_in(*args, **kwargs):
        calls.append(1)
        return value(*args, **kwargs)

    return stand_in, lambda: len(calls)


def portfolio_order(date, dict_df_result, dict_df_position, logger):
    # a new stock of each empty table, a day not run, one without orders, one with a carried stock,
    # an unknown code only, then the last day
    return {DAYS[0]: [(A, 10), (B, 5)], DAYS[1]: None, DAYS[2]: [(A, 0)], DAYS[3]: [(C, 30), (B, -2)],
            DAYS[4]: [("999999", 1)]}.get(date, [])


def stock_order(symbol, date, df_result, df_position, logger):
    return {DAYS[0]: 10, DAYS[2]: -3, DAYS[4]: 5}.get(date, 0)


RUNS = {
    "portfolio, order function": lambda logger: portfolio.backtest_stock_port_daily(
        portfolio_order, DAYS[0], DAYS[-1], init_cash=10**7, slippage_tick=1, broker_fee_percent=0.015,
        return_position=True, logger=logger),
    "portfolio, order table": lambda logger: portfolio.backtest_stock_port_daily(
        pd.DataFrame({"DATE": [DAYS[0], DAYS[0], DAYS[3]], "SYMBOL": [A, B, C], "ORDER": [10, 5, 30]}),
        DAYS[0], DAYS[-1], init_cash=10**7, trade_tax_percent=0.2, return_position=True, logger=logger),
    "one stock, order function": lambda logger: refem.backtest_stock_daily(
        A, stock_order, DAYS[0], DAYS[-1], init_cash=10**7, slippage_tick=1, return_position=True, logger=logger),
    "one stock, order table": lambda logger: refem.backtest_stock_daily(
        B, pd.DataFrame({"DATE": [DAYS[1], DAYS[4]], "ORDER": [4, -4]}), init_cash=10**7, return_position=True,
        logger=logger),
}
# the function a day by day run calls by name, by the module whose run it is
DAY_FUNCTIONS = {portfolio: "backtest_update_stock_port_daily", refem: "backtest_update_stock_daily"}


def assert_same(got, expected):
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(got, expected)
    elif isinstance(expected, (dict, tuple)):
        assert type(got) is type(expected) and len(got) == len(expected)
        if isinstance(expected, dict):
            assert list(got) == list(expected)
        for got_item, expected_item in zip(got.values() if isinstance(got, dict) else got,
                                           expected.values() if isinstance(expected, dict) else expected):
            assert_same(got_item, expected_item)
    else:
        assert got == expected


@pytest.fixture
def market(market_doubles):
    tables = {code: [(day.isoformat(), close, 2) for day, close in zip(DAYS, closes)] for code, closes in CLOSES.items()}
    return market_doubles.serve(tables)


CASES = [(run, module, name) for run in RUNS for module in (portfolio, refem) for name in stood_in(module)
         if module is portfolio or run.startswith("one stock")]


@pytest.mark.parametrize("run, module, name", CASES, ids=[f"{run}: {module.__name__.rsplit('.', 1)[1]}.{name}"
                                                          for run, module, name in CASES])
def test_a_name_replaced_by_a_pass_through_changes_nothing(market, monkeypatch, run, module, name):
    outcomes = []
    for day_by_day in (False, True):
        market.journal.entries.clear()
        with monkeypatch.context() as patch:
            stand_in, asked = pass_through(getattr(module, name))
            patch.setattr(module, name, stand_in)
            if day_by_day:  # the run's own module calls its day function by name, as it always did
                run_module = portfolio if run.startswith("portfolio") else refem
                day = getattr(run_module, DAY_FUNCTIONS[run_module])
                patch.setattr(run_module, DAY_FUNCTIONS[run_module], lambda *args, **kwargs: day(*args, **kwargs))
            produced = RUNS[run](market.journal)
            outcomes.append((produced, list(market.journal.entries), asked()))
    (fast, fast_journal, fast_asked), (expected, journal, expected_asked) = outcomes
    assert_same(fast, expected)
    assert fast_journal == journal
    assert fast_asked == expected_asked


def test_the_stand_ins_reach_what_the_runs_rely_on():
    # the names the runs do in C++ while they are the package's own are among those replaced above
    for module, names in [(refem, ["backtest_update_stock_daily", "_date2dt", "calc_init_cash_from_df_result"]),
                          (portfolio, ["backtest_update_stock_port_daily", "backtest_update_stock_daily", "_date2dt",
                                       "calc_init_cash_from_df_result", "EMPTY_DF_RESULT", "EMPTY_DF_POSITION"])]:
        assert set(names) <= set(stood_in(module))
