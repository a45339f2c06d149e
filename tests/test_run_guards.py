"""The names a run over a period stands in for: replaced by a pass-through, nothing changes.

A whole-period run does itself, in C++, what some names of its module would do (the day function, the
single-stock update, the day it reads, the initial cash of a table, the empty tables), while each is
the package's own; a caller who replaces one gets the run made through the names. A name the run relies
on but does not test would be skipped where a caller replaced it. So each function and table of
refem's and portfolio's globals is replaced here by a stand-in that passes everything through and
counts what it is asked: the run must come out as the one-day functions called day by day make it,
and ask the stand-in as often. Last, each run must read exactly the names it honours when replaced.
"""

import datetime
import types

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import portfolio, refem

A, B, C = "005930", "000660", "035420"
DAYS = [day.date() for day in pd.bdate_range("2023-03-06", periods=6)]
NEXT_DAY = DAYS[-1] + datetime.timedelta(days=1)  # a weekday without prices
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
    # A's sale on the 3rd day falls on a lower-limit close, C's buy on the 4th on an upper-limit one: both refused
    limits = {(A, 2): 4, (C, 3): 1}
    tables = {code: [(day.isoformat(), close, limits.get((code, i), 2)) for i, (day, close) in enumerate(zip(DAYS, closes))]
              for code, closes in CLOSES.items()}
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


# ---------------------------------------------------------------- the names a run honours, and no other

# What each run reads of the two modules' globals at its call, and so honours when a caller replaces it
# (the host's one list of them, run_names.hpp): each run below is asked for every one of its names, and for no
# other function, table, module or warning category of either module. A name whose work the run does in C++
# while it is the package's own (an update, a day, _date2dt, an initial cash, the empty tables) is read too
# once replaced: the run then goes through it. Never read: _backtest_update_stock_daily, interpolate_df_result,
# calc_df_result_total, handle_stock_split, handle_stock_merge.
QUIET = dict(logname="tests.run_names", loglevel=60)  # no logger given: get_logger makes one, which says nothing
HONOURED_RUNS = {
    **RUNS,
    "one stock, update": lambda logger: refem.backtest_update_stock_daily(  # a sale of more than is held
        A, -30, DAYS[1], *refem.backtest_update_stock_daily(A, 2, DAYS[0], init_cash=10**7, logger=logger),
        logger=logger),
    "one stock, update of a code outside the list": lambda logger: refem.backtest_update_stock_daily(
        "999999", 3, DAYS[0], **QUIET),
    "portfolio, day": lambda logger: portfolio.backtest_update_stock_port_daily(
        [(B, 1)], DAYS[1], *portfolio.backtest_update_stock_port_daily([(A, 2)], DAYS[0], init_cash=10**7,
                                                                         logger=logger), logger=logger),
    "portfolio, day of codes refused": lambda logger: portfolio.backtest_update_stock_port_daily(
        [(A, 2), (A, 1), ("999999", 1), (B, 10**9)], DAYS[0], init_cash=10**7, **QUIET),
    # the day after the last: no stock traded then, and the orders are reported
    "one stock, order table with an order no day applies": lambda logger: refem.backtest_stock_daily(
        B, pd.DataFrame({"DATE": [DAYS[1], NEXT_DAY], "ORDER": [4, -4]}), init_cash=10**7, logger=logger),
    "portfolio, order table with an order no day applies": lambda logger: portfolio.backtest_stock_port_daily(
        pd.DataFrame({"DATE": [DAYS[0], NEXT_DAY], "SYMBOL": [A, B], "ORDER": [10, 5]}), init_cash=10**7,
        logger=logger),
    "portfolio, day no stock traded": lambda logger: portfolio.backtest_update_stock_port_daily(
        [(A, 1)], NEXT_DAY, *portfolio.backtest_update_stock_port_daily([(A, 2)], DAYS[0], init_cash=10**7,
                                                                         logger=logger), logger=logger),
}
ORDER_TABLE = ["pd", "is_integer_dtype", "is_datetime64_ns_dtype"]
ORDER_FUNCTION = ["pd", "inspect"]
EVERY_UPDATE = ["_get_stock_symbols", "daily_stock", "dt", "ticksize", "_date2dt", "calc_init_cash_from_df_result"]
OWN_TABLES = ["EMPTY_DF_RESULT", "EMPTY_DF_POSITION"]
PORTFOLIO_DAY = ["_date2dt", "_get_stock_symbols", "daily_stock", "dt", "calc_init_cash_from_df_result",
                 "backtest_update_stock_daily", *OWN_TABLES]
HONOURED = {
    "one stock, order table": {refem: [*EVERY_UPDATE, *OWN_TABLES, "backtest_update_stock_daily", *ORDER_TABLE]},
    "one stock, order function": {refem: [*EVERY_UPDATE, *OWN_TABLES, "backtest_update_stock_daily",
                                          *ORDER_FUNCTION, "warnings", "TulvanLowerLimit"]},
    "one stock, update": {refem: [*EVERY_UPDATE, *OWN_TABLES, "warnings", "TulvanNotAllowShort"]},
    "one stock, update of a code outside the list": {refem: ["get_logger", "_date2dt", "_get_stock_symbols",
                                                             "copy", "warnings", "TulvanInvalidSymbol",
                                                             *OWN_TABLES]},
    "portfolio, order table": {portfolio: [*PORTFOLIO_DAY, "backtest_update_stock_port_daily", *ORDER_TABLE],
                               refem: [*EVERY_UPDATE, "warnings", "TulvanUpperLimit"]},
    "portfolio, order function": {portfolio: [*PORTFOLIO_DAY, "backtest_update_stock_port_daily",
                                              *ORDER_FUNCTION, "warnings", "TulvanInvalidSymbol"],
                                  refem: [*EVERY_UPDATE, "warnings", "TulvanUpperLimit"]},
    "portfolio, day": {portfolio: PORTFOLIO_DAY, refem: ["_date2dt", "_get_stock_symbols", "daily_stock", "dt",
                                                         "ticksize"]},
    "portfolio, day of codes refused": {
        # a first day: no "TOTAL" to read the initial cash of, no stock to carry
        portfolio: ["get_logger", "_date2dt", "_get_stock_symbols", "backtest_update_stock_daily", *OWN_TABLES,
                    "warnings", "TulvanInvalidSymbol", "TulvanDuplicatedSymbolInPort", "TulvanNotAllowLoan"],
        refem: ["_date2dt", "_get_stock_symbols", "daily_stock", "dt", "ticksize"]},
    # reported by the run itself, under its module's names
    "one stock, order table with an order no day applies": {
        refem: [*EVERY_UPDATE, *OWN_TABLES, "backtest_update_stock_daily", *ORDER_TABLE, "warnings",
                "TulvanNotTradingDay"]},
    "portfolio, order table with an order no day applies": {
        # no stock carried
        portfolio: ["_date2dt", "_get_stock_symbols", "daily_stock", "calc_init_cash_from_df_result",
                    "backtest_update_stock_daily", *OWN_TABLES, "backtest_update_stock_port_daily", *ORDER_TABLE,
                    "warnings", "TulvanNotTradingDay"],
        refem: EVERY_UPDATE},
    # reported by the update, under refem's
    "portfolio, day no stock traded": {portfolio: PORTFOLIO_DAY,
                                       refem: [*EVERY_UPDATE, "warnings", "TulvanNotTradingDay"]},
}


class Watched:
    """A module (or the warnings double) seen through: every attribute read counted."""

    def __init__(self, target, reads):
        self._target, self._reads = target, reads

    def __getattr__(self, name):
        self._reads.append(name)
        return getattr(self._target, name)


def watched(value, reads):
    """`value` as a stand-in that notes each use of it in `reads`."""
    if isinstance(value, pd.DataFrame):
        class WatchedTable(pd.DataFrame):
            def __getattribute__(self, name):
                reads.append(name)
                return super().__getattribute__(name)
        return WatchedTable(value)
    if isinstance(value, type):  # a warning category: noted when a report names it
        made = []

        class Noted(type(value)):
            def __getattribute__(cls, name):
                if made:  # not while the class itself is made
                    reads.append(name)
                return super().__getattribute__(name)
        stand_in = Noted(value.__name__, (value,), {})
        made.append(True)
        return stand_in
    if callable(value):
        def stand_in(*args, **kwargs):
            reads.append("call")
            return value(*args, **kwargs)
        return stand_in
    return Watched(value, reads)


@pytest.mark.parametrize("run", HONOURED)
def test_a_run_honours_its_names_and_no_other(market, monkeypatch, run):
    own = {"one stock, update": "backtest_update_stock_daily", "portfolio, day": "backtest_update_stock_port_daily",
           "portfolio, day no stock traded": "backtest_update_stock_port_daily",
           "one stock, update of a code outside the list": "backtest_update_stock_daily",
           "portfolio, day of codes refused": "backtest_update_stock_port_daily"}.get(run)
    entry = "backtest_stock_daily" if run.startswith("one stock") else "backtest_stock_port_daily"
    read = {}
    for module in (refem, portfolio):
        for name, value in list(vars(module).items()):
            if name.startswith("__") or name in (own, entry) or isinstance(value, (int, float, str)):
                continue
            reads = []
            with monkeypatch.context() as patch:
                patch.setattr(module, name, watched(value, reads))
                HONOURED_RUNS[run](market.journal)
            if reads:
                read.setdefault(module.__name__.rsplit(".", 1)[1], set()).add(name)
    assert read == {module.__name__.rsplit(".", 1)[1]: set(names) for module, names in HONOURED[run].items()}
