"""The portfolio runs against the one-portfolio-day function applied day by day.

A whole-period run keeps its state in C++ from one day to the next and builds
its tables only when someone sees them. Here the same runs are made a second
time with the day function called for every run day (a stand-in for the
module's own day function makes the run call it, as it always did), over
randomised small markets: halts, a calendar stock missing a day the others
traded, price limits, unknown and repeated codes, short sales, the cash limit,
costs, slippage and liquidation. The tables, what the order function saw, and
one ordered log of warnings, log lines, price requests and stock-code lists
must come out the same.
"""

import datetime
import random

import numpy as np
import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import dugem, portfolio, refem

CALENDAR = "005930"
CODES = [CALENDAR, "000660", "035420", "051910"]
UNKNOWN = "999999"


class Market:
    """Prices, the stock-code list, warnings and logger of both backtest modules,
    all writing to one journal in the order things happen."""

    def __init__(self, doubles, rng):
        self.monkeypatch = doubles.monkeypatch
        self.journal = doubles.journal
        self.days = pd.bdate_range("2023-03-06", periods=rng.randint(4, 11))
        self.calendar = list(self.days)
        tables = {}
        for code in CODES:
            price, rows = rng.choice([900, 4_000, 52_000]), []
            for day in self.days:
                halted = code != CALENDAR and rng.random() < 0.08
                price = max(100, int(price * rng.uniform(0.85, 1.15)))
                if not halted:
                    rows.append((day.strftime("%Y-%m-%d"), price, rng.choice([2, 2, 2, 2, 3, 5, 1, 4, 6, 8]),
                                 price * 2 + 7))
            tables[code] = rows
        if len(self.days) > 3 and rng.random() < 0.4:
            # the calendar stock halted on a day the others traded: no calendar day
            del tables[CALENDAR][rng.randint(1, len(self.days) - 2)]
            self.calendar = [pd.Timestamp(row[0]) for row in tables[CALENDAR]]
        doubles.serve(tables, codes=CODES, note_requests=True)

    def both(self, run):
        """The run's outcome and journal, fast and then day by day."""
        outcomes = []
        for stepwise in (False, True):
            self.journal.entries.clear()
            with self.monkeypatch.context() as patch:
                if stepwise:
                    day = portfolio.backtest_update_stock_port_daily
                    patch.setattr(portfolio, "backtest_update_stock_port_daily", lambda **kwargs: day(**kwargs))
                try:
                    produced = run()
                except Exception as error:  # noqa: BLE001 - both ways must fail alike
                    produced = (type(error), str(error))
            outcomes.append((produced, list(self.journal.entries)))
        return outcomes


def assert_same_dictionaries(got, expected):
    assert list(got) == list(expected)
    for key, value in expected.items():
        if isinstance(value, pd.DataFrame):
            pd.testing.assert_frame_equal(got[key], value)
        else:  # what an order function put there
            assert got[key] == value


def assert_same(fast, stepwise):
    (produced, entries), (expected, expected_entries) = fast, stepwise
    assert entries == expected_entries
    if isinstance(expected, tuple) and isinstance(expected[0], type):
        assert produced == expected
        return
    assert_same_dictionaries(produced[0], expected[0])
    assert_same_dictionaries(produced[1], expected[1])


def random_settings(rng):
    return dict(init_cash=rng.choice([0, 20_000, 300_000, 10**8]), close_on_end=rng.random() < 0.4,
                allow_loan=rng.choice([False, False, True, 0, None]),
                broker_fee_percent=rng.choice([0.0, 0.015]), exchange_fee_percent=rng.choice([0.0, 0.0036]),
                trade_tax_percent=rng.choice([0.0, 0.23]), slippage_tick=rng.randint(0, 2),
                use_notadj=rng.random() < 0.3)


def random_orders(rng):
    return [(rng.choice(CODES + [UNKNOWN]), rng.choice([-30, -5, -1, 0, 1, 3, 10, 40]))
            for _ in range(rng.choice([0, 0, 1, 1, 2, 3]))]


@pytest.fixture
def table_builds(monkeypatch):
    """How many result and position tables the backtests build (pd.DataFrame of their columns)."""
    builds = {"result": 0, "position": 0}
    construct = pd.DataFrame.__init__

    def counting(self, data=None, *args, **kwargs):
        if isinstance(data, dict):
            builds["result"] += "CASHFLOW" in data
            builds["position"] += "NOT_DELETE" in data
        construct(self, data, *args, **kwargs)

    monkeypatch.setattr(pd.DataFrame, "__init__", counting)
    return builds


@pytest.mark.parametrize("seed", range(24))
def test_order_table_runs(market_doubles, table_builds, seed):
    rng = random.Random(seed)
    market = Market(market_doubles, rng)
    rows = [(day, code, quantity) for day in market.days for code, quantity in random_orders(rng)]
    table = pd.DataFrame(rows or [(market.days[0], CALENDAR, 0)], columns=["DATE", "SYMBOL", "ORDER"])
    settings = random_settings(rng)
    start, end = market.days[0].strftime("%Y%m%d"), market.days[-1].strftime("%Y%m%d")

    def run():
        table_builds.update(result=0, position=0)
        return portfolio.backtest_stock_port_daily(table, start, end, return_position=True,
                                                   logger=market.journal, **settings)

    fast, stepwise = market.both(run)
    assert_same(fast, stepwise)
    if not isinstance(stepwise[0][0], type):
        # the fast run built each table it returned once, and no other
        table_builds.update(result=0, position=0)
        results, positions = run()
        assert table_builds == {"result": len(results), "position": len(positions)}


@pytest.mark.parametrize("seed", range(20))
def test_order_function_runs(market_doubles, table_builds, seed):
    rng = random.Random(5000 + seed)
    market = Market(market_doubles, rng)
    answers = {day.date(): rng.choice([None, [], *(random_orders(rng) for _ in range(3))]) for day in market.days}
    for day, answer in answers.items():
        if answer and rng.random() < 0.3:  # quantities of other types, as the day function takes them
            code, quantity = answer[0]
            answers[day] = [(code, rng.choice([float(quantity) + 0.7, np.int64(quantity)]))] + answer[1:]
    # a function that changes what it is handed: a key of its own, or a table in place
    change = rng.choice([None, None, None, "key", "table"])
    change_on = rng.choice(list(answers))
    settings = random_settings(rng)
    seen, handed, previous = [], [], {}

    def order(date, dict_df_result, dict_df_position, logger):
        # what it is handed, and which position tables are the very ones of the day before
        seen.append((date, {code: (len(table), int(table["CASH"].iloc[-1])) for code, table in dict_df_result.items()},
                     {code: table is previous.get(code) for code, table in dict_df_position.items()}))
        previous.update(dict_df_position)
        if not any(dict_df_result is earlier for earlier in handed):
            handed.append(dict_df_result)
        if date == change_on and change == "key":
            dict_df_position["NOTE"] = "kept"
        if date == change_on and change == "table" and dict_df_result:
            total = dict_df_result["TOTAL"]
            total.loc[total.index[-1], "CASH"] += 1_000
        return answers[date]

    end = market.days[-1] + datetime.timedelta(days=rng.choice([0, 0, 1, 2]))  # a weekend end moves to the last day

    def run():
        seen.clear()
        handed.clear()
        previous.clear()
        table_builds.update(result=0, position=0)
        return portfolio.backtest_stock_port_daily(order, market.days[0], end, return_position=True,
                                                   logger=market.journal, **settings)

    fast, stepwise = market.both(run)
    assert_same(fast, stepwise)
    if isinstance(stepwise[0][0], type):
        return
    seen_stepwise = list(seen)
    results, _ = run()
    assert seen == seen_stepwise
    if change is None:
        # every run day handed the function (or the caller, at the end) new tables, each built once
        days_handed = [d for d in handed if d] + ([results] if results is not handed[-1] else [])
        assert table_builds["result"] == sum(len(d) for d in days_handed)


# What an order function may do to the dictionaries it is handed, the documented
# way (dugem's functions written into the position dictionary) or in place.
def split_holding(results, positions, logger):
    code = next(iter(positions))
    positions[code] = dugem.handle_stock_split(3, positions[code])


def consolidate_holding(results, positions, logger):
    code = next(iter(positions))
    positions[code] = dugem.handle_stock_merge(2, positions[code])[0]


def edit_lots_in_place(results, positions, logger):
    for table in positions.values():
        table["QTY"] += 1


def edit_cash_in_place(results, positions, logger):
    total = results["TOTAL"]
    total.loc[total.index[-1], "CASH"] += 5_000


def drop_stock(results, positions, logger):
    code = next(iter(positions))
    del results[code], positions[code]


def add_stock(results, positions, logger):
    # a stock bought on its own on the portfolio's last day, joined to it
    code = next(code for code in CODES if code not in results)
    last_day = results["TOTAL"]["DATE"].iloc[-1]
    results[code], positions[code] = refem.backtest_update_stock_daily(code, 2, last_day, allow_loan=True,
                                                                       logger=logger)


@pytest.mark.parametrize("change", [split_holding, consolidate_holding, edit_lots_in_place, edit_cash_in_place,
                                    drop_stock, add_stock])
@pytest.mark.parametrize("with_orders", [True, False], ids=["day with orders", "day without orders"])
@pytest.mark.parametrize("seed", range(3))
def test_order_functions_that_change_their_dictionaries(market_doubles, change, with_orders, seed):
    rng = random.Random(7000 + seed)
    market = Market(market_doubles, rng)
    days = [day.date() for day in market.calendar]
    # two stocks bought on the first day, so that there are tables and lots to change
    answers = {day: random_orders(rng) for day in days}
    answers[days[0]] = [(CODES[1], 7), (CODES[2], 5)]
    change_on = days[rng.randrange(1, len(days))]
    # a day without orders is run when its answer is not empty: a zero quantity
    answers[change_on] = random_orders(rng) + [(CODES[3], 4)] if with_orders else [(CODES[1], 0)]
    settings = dict(random_settings(rng), init_cash=10**8)
    seen = []  # per run: the dictionaries the function was handed each day

    def order(date, dict_df_result, dict_df_position, logger):
        seen[-1].append((dict(dict_df_result), dict(dict_df_position)))
        seen[-1][-1] = tuple({code: table.copy() for code, table in tables.items()} for tables in seen[-1][-1])
        if date == change_on and dict_df_position:
            change(dict_df_result, dict_df_position, logger)
        return answers[date]

    def run():
        seen.append([])
        return portfolio.backtest_stock_port_daily(order, days[0], days[-1], return_position=True,
                                                   logger=market.journal, **settings)

    fast, stepwise = market.both(run)
    assert_same(fast, stepwise)
    for (results, positions), (expected_results, expected_positions) in zip(*seen, strict=True):
        assert_same_dictionaries(results, expected_results)
        assert_same_dictionaries(positions, expected_positions)
