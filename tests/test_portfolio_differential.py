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
from hypothesis import given, settings
from hypothesis import strategies as st

from backtest_doubles import MarketDoubles, at_half_past_three, in_new_york, in_seoul, in_utc, texts_at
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
        # an order function's days called by name then make requests of their own (see assert_same)
        self.same_requests = len(self.calendar) == len(self.days)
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


def assert_same(fast, stepwise, requests=True):
    """The same outcome and journal; without `requests`, the price requests aside: a day called by name after
    days not run among which the calendar stock missed a weekday is handed them carried, the carry's own requests
    made before it, while the run's own day finds the days another stock traded among them in the requests its
    carry makes anyway."""
    (produced, entries), (expected, expected_entries) = fast, stepwise
    if not requests:
        entries, expected_entries = ([entry for entry in journal if entry[0] != "daily_stock"]
                                     for journal in (entries, expected_entries))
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
    """How many result and position tables the backtests build (from blocks, as the table library's own
    readers build theirs: every table made from a block manager passes DataFrame._from_mgr)."""
    builds = {"result": 0, "position": 0}
    from_manager = pd.DataFrame._from_mgr.__func__

    def counting(cls, mgr, axes):
        columns = list(axes[0])
        builds["result"] += "CASHFLOW" in columns
        builds["position"] += "NOT_DELETE" in columns
        return from_manager(cls, mgr, axes)

    monkeypatch.setattr(pd.DataFrame, "_from_mgr", classmethod(counting))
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


@pytest.mark.parametrize("restate", [at_half_past_three, in_seoul, in_utc, in_new_york, texts_at("Z"),
                                     texts_at("Z", "-10:00", None, "+05:30"), texts_at("z", "Z")])
@pytest.mark.parametrize("seed", range(3))
def test_order_tables_dated_otherwise_count_by_the_exchanges_day(market_doubles, restate, seed):
    """Orders dated with a time of day, in any zone or as texts with offsets: the same run as at midnight, both
    ways."""
    rng = random.Random(9000 + seed)
    market = Market(market_doubles, rng)
    rows = [(day, code, quantity) for day in market.days for code, quantity in random_orders(rng)]
    table = pd.DataFrame(rows or [(market.days[0], CALENDAR, 0)], columns=["DATE", "SYMBOL", "ORDER"])
    restated = table.assign(DATE=restate(table["DATE"]))
    settings = random_settings(rng)

    def run(orders):
        return lambda: portfolio.backtest_stock_port_daily(orders, market.days[0], market.days[-1],
                                                           return_position=True, logger=market.journal, **settings)

    fast, stepwise = market.both(run(restated))
    assert_same(fast, stepwise)
    assert_same(fast, market.both(run(table))[0])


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
    assert_same(fast, stepwise, market.same_requests)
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


def edit_stock_cash_in_place(results, positions, logger):
    table = results[next(iter(positions))]
    table.loc[table.index[-1], "CASH"] += 700


def drop_stock(results, positions, logger):
    code = next(iter(positions))
    del results[code], positions[code]


def add_stock(results, positions, logger):
    # a stock bought on its own on the portfolio's last day, joined to it
    code = next(code for code in CODES if code not in results)
    last_day = results["TOTAL"]["DATE"].iloc[-1]
    results[code], positions[code] = refem.backtest_update_stock_daily(code, 2, last_day, allow_loan=True,
                                                                       logger=logger)


def sort_rows_latest_first(results, positions, logger):
    results[next(iter(positions))].sort_values("DATE", ascending=False, inplace=True)


def sort_every_table_latest_first(results, positions, logger):
    for table in results.values():
        table.sort_values("DATE", ascending=False, inplace=True)


def sort_rows_by_cash(results, positions, logger):
    results[next(iter(positions))].sort_values(["CASH", "DATE"], inplace=True)


def shuffled_copy(results, positions, logger):
    code = next(iter(positions))
    results[code] = results[code].sample(frac=1, random_state=3)


def relabelled_copy(results, positions, logger):
    code = next(iter(positions))
    table = results[code].copy()
    table.index = np.random.default_rng(4).permutation(len(table))
    results[code] = table


def reorder_keys(results, positions, logger):
    for tables in (results, positions):
        items = list(tables.items())[::-1]
        tables.clear()
        tables.update(items)


# Tables left without rows: what the run reads of them (a stock's code, the last cash) is not there.
def empty_stock_rows(results, positions, logger):
    table = results[next(iter(positions))]
    table.drop(index=table.index, inplace=True)


def empty_lots(results, positions, logger):
    for table in positions.values():
        table.drop(index=table.index, inplace=True)


def empty_total(results, positions, logger):
    results["TOTAL"].drop(index=results["TOTAL"].index, inplace=True)


EDITS = [split_holding, consolidate_holding, edit_lots_in_place, edit_cash_in_place, edit_stock_cash_in_place,
         drop_stock, add_stock, sort_rows_latest_first, sort_every_table_latest_first, sort_rows_by_cash,
         shuffled_copy, relabelled_copy, reorder_keys, empty_stock_rows, empty_lots, empty_total]

# When the function makes its change: on a day that is then run (with orders, or with a zero order only,
# which runs the day without orders), on a day that is not run (no order), or on a run day through the
# dictionaries it kept from a day that was not run.
WHEN = ["day with orders", "day without orders", "day not run", "kept from a day not run"]


def edits_run(market, rng, edits):
    """The run with each of `edits` ((when, change) by day) made as the order function is asked, and the
    dictionaries it was handed each day (copies)."""
    days = [day.date() for day in market.calendar]
    # two stocks bought on the first day, so that there are tables and lots to change
    answers = {day: random_orders(rng) for day in days}
    answers[days[0]] = [(CODES[1], 7), (CODES[2], 5)]
    for day, (when, _) in edits.items():
        if when == "day with orders":
            answers[day] = random_orders(rng) + [(CODES[3], 4)]
        elif when == "day without orders":
            answers[day] = [(CODES[1], 0)]
        else:
            answers[day] = None
            if when == "kept from a day not run" and day != days[-1]:
                answers[days[days.index(day) + 1]] = random_orders(rng) + [(CODES[1], 1)]
    settings = dict(random_settings(rng), init_cash=10**8)
    seen = []  # per run: the dictionaries the function was handed each day, and which were those of the day before
    kept = {}

    def order(date, dict_df_result, dict_df_position, logger):
        previous = seen[-1][-1] if seen[-1] else None
        same = previous is not None and (dict_df_result is previous[2], dict_df_position is previous[3],
                                         [a is b for a, b in zip(dict_df_result.values(), previous[4])])
        seen[-1].append(({code: table.copy() for code, table in dict_df_result.items()},
                         {code: table.copy() if isinstance(table, pd.DataFrame) else table
                          for code, table in dict_df_position.items()},
                         dict_df_result, dict_df_position, list(dict_df_result.values()), same))
        when, change = edits.get(date, (None, None))
        if when == "kept from a day not run":
            kept["handed"] = (dict_df_result, dict_df_position)
        elif "handed" in kept:
            change = kept.pop("change")
            change(*kept.pop("handed"), logger)
        if change is not None and dict_df_position:
            if when == "kept from a day not run":
                kept["change"] = change
            else:
                change(dict_df_result, dict_df_position, logger)
        return answers[date]

    def run():
        seen.append([])
        kept.clear()
        return portfolio.backtest_stock_port_daily(order, days[0], days[-1], return_position=True,
                                                   logger=market.journal, **settings)

    return market.both(run), seen, market.same_requests


def assert_same_edits_run(outcomes, seen, same_requests):
    fast, stepwise = outcomes
    assert_same(fast, stepwise, same_requests)
    for handed, expected in zip(*seen, strict=True):
        assert_same_dictionaries(handed[0], expected[0])
        assert_same_dictionaries(handed[1], expected[1])
        # the very objects the day by day run hands out: the same dictionaries and tables until a day runs
        assert handed[5] == expected[5]


@pytest.mark.parametrize("change", EDITS)
@pytest.mark.parametrize("when", WHEN)
@pytest.mark.parametrize("seed", range(2))
def test_order_functions_that_change_their_dictionaries(market_doubles, change, when, seed):
    rng = random.Random(7000 + seed)
    market = Market(market_doubles, rng)
    days = [day.date() for day in market.calendar]
    change_on = days[rng.randrange(1, len(days) - 1 if when.startswith("kept") else len(days))]
    assert_same_edits_run(*edits_run(market, rng, {change_on: (when, change)}))


def test_days_not_run_hand_out_the_very_objects(market_doubles):
    """An order function that answers nothing is handed the same dictionaries and tables each day."""
    market = Market(market_doubles, random.Random(11))
    days = [day.date() for day in market.calendar]
    handed = []

    def order(date, dict_df_result, dict_df_position, logger):
        handed.append((dict_df_result, dict_df_position, dict(dict_df_result), dict(dict_df_position)))
        return [(CALENDAR, 3)] if date == days[0] else None

    portfolio.backtest_stock_port_daily(order, days[0], days[-1], logger=market.journal)
    first_after_run = handed[1]
    for results, positions, tables, position_tables in handed[2:]:
        assert results is first_after_run[0] and positions is first_after_run[1]
        assert all(tables[code] is first_after_run[2][code] for code in tables)
        assert all(position_tables[code] is first_after_run[3][code] for code in position_tables)


@settings(max_examples=40, deadline=None)
@given(seed=st.integers(0, 10**6),
       edits=st.lists(st.tuples(st.integers(1, 9), st.sampled_from(WHEN), st.sampled_from(EDITS)), max_size=4))
def test_random_edits_over_random_orders(seed, edits):
    with pytest.MonkeyPatch.context() as monkeypatch:
        rng = random.Random(seed)
        market = Market(MarketDoubles(monkeypatch), rng)
        days = [day.date() for day in market.calendar]
        by_day = {}
        for position, when, change in edits:
            if position < len(days) - (1 if when.startswith("kept") else 0):
                by_day.setdefault(days[position], (when, change))
        assert_same_edits_run(*edits_run(market, rng, by_day))
