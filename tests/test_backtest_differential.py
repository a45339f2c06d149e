"""The fast drivers against the one-day step applied day by day.

The update and the whole-period runs simulate their days in C++ and build
their tables once. Here the same runs are driven literally, one call of
_backtest_update_stock_daily per trading day, over randomised small runs
(orders, refusals, price limits, costs); tables, warnings and log lines must
come out the same. An order function that changes the tables it is handed
is driven against backtest_update_stock_daily called day by day on what the
function left.
"""

import datetime
import random

import pandas as pd
import pytest

from backtest_doubles import (
    Prices,
    at_half_past_three,
    in_new_york,
    in_seoul,
    in_utc,
    one_date,
    price_table,
    seoul_days,
    texts_at,
)
from tulvan._utils import _date2dt
from tulvan.analysis.stock.backtest import refem
from tulvan.analysis.stock.backtest.const import EMPTY_DF_POSITION, EMPTY_DF_RESULT
from tulvan.utils import ticksize

SYMBOL = "005930"
LIMITS = {1: "TulvanUpperLimit", 6: "TulvanUpperLimit", 4: "TulvanLowerLimit", 8: "TulvanLowerLimit"}
LIMIT_TEXTS = {"TulvanUpperLimit": "상한가 주식 종목 단축코드: ", "TulvanLowerLimit": "하한가 주식 종목 단축코드: "}


def report(journal, category, message, date):
    journal.warn(message, type(category, (Warning,), {}))
    journal.warning(f"[{date:%Y-%m-%d}] <{category}> {message}")


def reference_update(journal, symbol, order, date, df_result, df_position, init_cash, trade_close, costs):
    """An update to a date, one day step per trading day."""
    date_dt = _date2dt(date)
    if df_result is None:
        df_result = EMPTY_DF_RESULT.copy()
    elif len(df_result):
        init_cash = int(df_result["CASH"].iloc[0] - df_result["CASHFLOW"].iloc[0])
    last = df_result["DATE"].max().date() if len(df_result) else None
    if last is not None and last >= date_dt:
        raise ValueError("date 값이 과거임")
    if df_position is None:
        df_position = EMPTY_DF_POSITION.copy()
    if last is None:
        df_close = refem.daily_stock(symbol, date_dt, date_dt)
    else:
        df_close = refem.daily_stock(symbol, last, date_dt)
        df_close = df_close[df_close["DATE"].dt.date > last].reset_index(drop=True)
    if df_close.empty:
        raise ValueError("해당 날짜의 주식 가격이 존재하지 않음")
    if order != 0 and not (df_close["DATE"].dt.date == date_dt).any():
        report(journal, "TulvanNotTradingDay", "주문일에 거래되지 않은 주식 종목 단축코드: " + symbol, date_dt)
    for i, row in df_close.iterrows():
        day = row["DATE"].date()
        order_i = order if day == date_dt else 0
        category = LIMITS.get(row["CHG_TYPE"])
        if category and (order_i > 0) == (category == "TulvanUpperLimit") and order_i != 0:
            report(journal, category, LIMIT_TEXTS[category] + symbol, date_dt)
            order_i = 0
        df_result, df_position = refem._backtest_update_stock_daily(
            date_dt=day, symbol=symbol, order=order_i,
            price=int(row["CLOSE_NOTADJ" if costs["use_notadj"] else "CLOSE"]), df_result=df_result,
            df_position=df_position, init_cash=init_cash, trade_close=bool(trade_close and i == len(df_close) - 1),
            allow_loan=costs["allow_loan"], broker_fee_percent=costs["broker_fee_percent"],
            exchange_fee_percent=costs["exchange_fee_percent"], trade_tax_percent=costs["trade_tax_percent"],
            slippage_tick=costs["slippage_tick"], logger=journal)
    return df_result, df_position


def reference_table_run(journal, table, init_cash, close_on_end, costs):
    """A whole-period run from an order table: an update on each run day."""
    calendar = refem.daily_stock(SYMBOL, table["DATE"].min().strftime("%Y%m%d"),
                                 table["DATE"].max().strftime("%Y%m%d"))[["DATE"]]
    joined = calendar.merge(table[["DATE", "ORDER"]], on="DATE", how="left").fillna(0).astype({"ORDER": "int64"})
    position = pd.RangeIndex(len(joined))
    run_days = joined[(position == 0) | (joined["ORDER"] != 0) | (position == len(joined) - 1)]
    df_result, df_position = EMPTY_DF_RESULT.copy(), EMPTY_DF_POSITION.copy()
    for _, day in run_days.iterrows():
        df_result, df_position = reference_update(
            journal, SYMBOL, int(day["ORDER"]), day["DATE"], df_result, df_position, init_cash,
            close_on_end and day["DATE"] == joined["DATE"].iloc[-1], costs)
    return df_result, df_position


def random_market(rng):
    days = pd.bdate_range("2023-03-06", periods=rng.randint(3, 14))
    price, rows = rng.choice([900, 4_000, 52_000]), []
    for day in days:
        price = max(100, int(price * rng.uniform(0.85, 1.15)))
        chg_type = rng.choice([2, 2, 2, 3, 5, 1, 4, 6, 8])
        rows.append((day.strftime("%Y-%m-%d"), price, chg_type, price * 2 + 7))
    return days, rows


def random_costs(rng):
    return dict(broker_fee_percent=rng.choice([0.0, 0.015, 0.07]), exchange_fee_percent=rng.choice([0.0, 0.0036]),
                trade_tax_percent=rng.choice([0.0, 0.23]), slippage_tick=rng.randint(0, 2),
                allow_loan=rng.random() < 0.3, use_notadj=rng.random() < 0.3)


@pytest.fixture
def market(market_doubles, monkeypatch):
    """The journal; each test puts its own prices in place."""
    monkeypatch.setattr(refem, "ticksize", ticksize)
    return market_doubles.serve({}, codes={SYMBOL}).journal


@pytest.fixture
def update_calls(monkeypatch):
    """refem's backtest_update_stock_daily replaced by a stand-in that notes each call's date: a run then calls
    the update by name, day by day, instead of doing its days in C++."""
    calls = []
    update = refem.backtest_update_stock_daily

    def counted(**kwargs):
        calls.append(kwargs["date"])
        return update(**kwargs)

    monkeypatch.setattr(refem, "backtest_update_stock_daily", counted)
    return calls


@pytest.mark.parametrize("stand_in", [False, True], ids=["own update", "stand-in update"])
@pytest.mark.parametrize("seed", range(16))
def test_order_table_runs(market, monkeypatch, request, stand_in, seed):
    rng = random.Random(seed)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    chosen = sorted(rng.sample(range(len(days)), rng.randint(1, len(days))))
    table = pd.DataFrame({"DATE": days[chosen], "ORDER": [rng.choice([-30, -8, -1, 0, 1, 5, 20, 60])
                                                          for _ in chosen]})
    init_cash, close_on_end, costs = rng.choice([0, 50_000, 1_000_000]), rng.random() < 0.5, random_costs(rng)

    expected = reference_table_run(market, table, init_cash, close_on_end, costs)
    reference_entries = list(market.entries)
    market.entries.clear()
    calls = request.getfixturevalue("update_calls") if stand_in else None
    result = refem.backtest_stock_daily(SYMBOL, table, init_cash=init_cash, close_on_end=close_on_end,
                                        return_position=True, logger=market, **costs)
    pd.testing.assert_frame_equal(result[0], expected[0])
    pd.testing.assert_frame_equal(result[1], expected[1])
    assert market.entries == reference_entries
    if stand_in:  # one call by name per run day
        assert len(calls) == len(reference_run_days(table, days))


# An aware date counts by its day in Seoul, a time of day not at all: each form
# of the same days runs as the plain dates do.
RESTATED = [at_half_past_three, in_seoul, in_utc, in_new_york]
# The same as texts with offsets (the instants they name by their days in Seoul),
# one offset throughout or different ones, some dates without one, UTC's written
# "z" first (which pandas took for a literal "z" of every text).
AS_TEXTS = [texts_at("Z"), texts_at("-10:00"), texts_at("-10:00", None, "Z", "+05:30"), texts_at("z", "Z")]


@pytest.mark.parametrize("restate", RESTATED + AS_TEXTS)
@pytest.mark.parametrize("seed", range(4))
def test_order_table_dates_count_by_the_exchanges_day(market, monkeypatch, restate, seed):
    rng = random.Random(seed)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    chosen = sorted(rng.sample(range(len(days)), rng.randint(1, len(days))))
    table = pd.DataFrame({"DATE": days[chosen], "ORDER": [rng.choice([-8, -1, 1, 5, 20]) for _ in chosen]})
    costs = random_costs(rng)

    expected = reference_table_run(market, table, 1_000_000, True, costs)
    reference_entries = list(market.entries)
    market.entries.clear()
    restated = table.assign(DATE=restate(table["DATE"]))
    result = refem.backtest_stock_daily(SYMBOL, restated, init_cash=1_000_000, close_on_end=True,
                                        return_position=True, logger=market, **costs)
    pd.testing.assert_frame_equal(result[0], expected[0])
    pd.testing.assert_frame_equal(result[1], expected[1])
    assert market.entries == reference_entries


def reference_run_days(table, days):
    ordered = set(table.loc[table["ORDER"] != 0, "DATE"])
    first, last = max(days[0], table["DATE"].min()), min(days[-1], table["DATE"].max())
    return [day for day in days if first <= day <= last and (day in (first, last) or day in ordered)]


@pytest.mark.parametrize("seed", range(10))
def test_order_function_runs(market, monkeypatch, seed):
    rng = random.Random(1000 + seed)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    answers = [rng.choice([-12, -3, 0, 0, 2, 9]) for _ in days]
    init_cash, close_on_end, costs = rng.choice([0, 300_000]), rng.random() < 0.5, random_costs(rng)

    df_result, df_position = EMPTY_DF_RESULT.copy(), EMPTY_DF_POSITION.copy()
    for day, answer in zip(days, answers):
        df_result, df_position = reference_update(market, SYMBOL, answer, day, df_result, df_position, init_cash,
                                                  close_on_end and day == days[-1], costs)
    reference_entries = list(market.entries)
    market.entries.clear()

    seen = []

    def order(symbol, date, df_result, df_position, logger):
        seen.append((df_result.copy(), df_position.copy()))
        # reading the tables, however, changes nothing
        df_result.to_numpy()
        df_position.groupby("DATE")["QTY"].sum()
        return answers[len(seen) - 1]

    result = refem.backtest_stock_daily(SYMBOL, order, days[0], days[-1], init_cash=init_cash,
                                        close_on_end=close_on_end, return_position=True, logger=market, **costs)
    pd.testing.assert_frame_equal(result[0], df_result)
    pd.testing.assert_frame_equal(result[1], df_position)
    assert market.entries == reference_entries
    # each day the function saw the tables of the days before it
    assert [len(tables[0]) for tables in seen] == list(range(len(days)))
    pd.testing.assert_frame_equal(seen[-1][0], df_result.iloc[:-1])


# What an order function may do to the tables it is handed, in place.
def change_cash(df_result, df_position):
    df_result.loc[df_result.index[-1], "CASH"] += 70_000


def restate_split(df_result, df_position):
    df_position["QTY"] *= 2


def drop_last_day(df_result, df_position):
    df_result.drop(index=df_result.index[-1], inplace=True)


def drop_oldest_lot(df_result, df_position):
    df_position.drop(index=df_position.index[:1], inplace=True)


def add_columns(df_result, df_position):
    df_result["NOTE"] = "memo"
    df_position["NOTE"] = 1


def drop_every_day(df_result, df_position):
    df_result.drop(index=df_result.index, inplace=True)


def drop_every_lot(df_result, df_position):
    df_position.drop(index=df_position.index, inplace=True)


@pytest.mark.parametrize("stand_in", [False, True], ids=["own update", "stand-in update"])
@pytest.mark.parametrize("change", [change_cash, restate_split, drop_last_day, drop_oldest_lot, add_columns,
                                    drop_every_day, drop_every_lot])
@pytest.mark.parametrize("seed", range(4))
def test_order_functions_that_change_their_tables(market, monkeypatch, request, change, stand_in, seed):
    rng = random.Random(3000 + seed)
    days, rows = random_market(rng)
    rows[0] = rows[0][:2] + (2,) + rows[0][3:]  # the first day's buy goes through: there are lots to change
    prices = Prices({SYMBOL: price_table(SYMBOL, rows)})

    def daily_stock(symbol, start_date=None, end_date=None):
        market.entries.append(("daily_stock", symbol, start_date, end_date))
        return prices(symbol, start_date, end_date)

    def stock_symbols():
        market.entries.append(("stock symbols",))
        return frozenset({SYMBOL})

    monkeypatch.setattr(refem, "daily_stock", daily_stock)
    monkeypatch.setattr(refem, "_get_stock_symbols", stock_symbols)
    answers = [4] + [rng.choice([-12, -3, 0, 0, 2, 9]) for _ in days[1:]]
    change_on = rng.randrange(1, len(days))
    init_cash, close_on_end, costs = 10**8, rng.random() < 0.5, random_costs(rng)
    seen = []

    def order(symbol, date, df_result, df_position, logger):
        day = len(seen)
        seen.append((df_result.copy(), df_position.copy()))
        if day == change_on:
            change(df_result, df_position)
        return answers[day]

    # day by day: the run's own stock-code test and calendar, then the function and an update each day
    assert SYMBOL in refem._get_stock_symbols()
    refem.daily_stock(SYMBOL, _date2dt(days[0]), _date2dt(days[-1]))
    expected = EMPTY_DF_RESULT.copy(), EMPTY_DF_POSITION.copy()
    for day in days:
        answer = order(SYMBOL, day.date(), *expected, market)
        expected = refem.backtest_update_stock_daily(
            symbol=SYMBOL, order=answer, date=day, df_result=expected[0], df_position=expected[1],
            init_cash=init_cash, trade_close=close_on_end and day == days[-1], logger=market, **costs)
    expected_seen, expected_entries = list(seen), list(market.entries)
    market.entries.clear()
    seen.clear()
    calls = request.getfixturevalue("update_calls") if stand_in else None

    result = refem.backtest_stock_daily(SYMBOL, order, days[0], days[-1], init_cash=init_cash,
                                        close_on_end=close_on_end, return_position=True, logger=market, **costs)
    pd.testing.assert_frame_equal(result[0], expected[0])
    pd.testing.assert_frame_equal(result[1], expected[1])
    assert market.entries == expected_entries
    for (got_result, got_position), (want_result, want_position) in zip(seen, expected_seen, strict=True):
        pd.testing.assert_frame_equal(got_result, want_result)
        pd.testing.assert_frame_equal(got_position, want_position)
    # the run goes on from what the function left, in C++, or through the stand-in by name every day
    if stand_in:
        assert calls == list(days)


@pytest.mark.parametrize("seed", range(10))
def test_updates_over_several_days(market, monkeypatch, seed):
    rng = random.Random(2000 + seed)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    targets = sorted(rng.sample(range(len(days)), rng.randint(1, min(4, len(days)))))
    calls = [(days[i] + datetime.timedelta(days=rng.choice([0, 0, 1])), rng.choice([-20, -2, 3, 40]),
              rng.random() < 0.2) for i in targets]
    costs, init_cash = random_costs(rng), rng.choice([10_000, 500_000])
    flags = dict(allow_loan=costs["allow_loan"], use_notadj=costs["use_notadj"])
    fees = {name: costs[name] for name in
            ("broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick")}

    outcomes = []
    for driver in ("reference", "fast"):
        market.entries.clear()
        tables, produced = (None, None), []
        for date, order, trade_close in calls:
            try:
                if driver == "reference":
                    tables = reference_update(market, SYMBOL, order, date, *tables, init_cash, trade_close, costs)
                else:
                    tables = refem.backtest_update_stock_daily(SYMBOL, order, date, *tables, init_cash=init_cash,
                                                               trade_close=trade_close, logger=market, **flags,
                                                               **fees)
            except ValueError as error:  # a target on a weekend after the last trading day
                produced.append(str(error))
                continue
            produced.append(tables)
        outcomes.append((produced, list(market.entries)))

    (reference, reference_entries), (fast, fast_entries) = outcomes
    assert fast_entries == reference_entries
    for expected, got in zip(reference, fast, strict=True):
        if isinstance(expected, str):
            assert got == expected
        else:
            pd.testing.assert_frame_equal(got[0], expected[0])
            pd.testing.assert_frame_equal(got[1], expected[1])


def restated_tables(tables, restate):
    return tuple(None if df is None else df.assign(DATE=restate(df["DATE"])) for df in tables)


@pytest.mark.parametrize("restate", RESTATED)
@pytest.mark.parametrize("seed", range(4))
def test_updates_count_by_the_exchanges_day(market, monkeypatch, restate, seed):
    # each update given its date and the tables before it restated, against the reference on plain dates
    rng = random.Random(4000 + seed)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    targets = sorted(rng.sample(range(len(days)), rng.randint(2, min(5, len(days)))))
    costs = random_costs(rng)
    tables = (None, None)
    for i in targets:
        order = rng.choice([-20, -2, 3, 40])
        market.entries.clear()
        expected = reference_update(market, SYMBOL, order, days[i], *tables, 500_000, False, costs)
        reference_entries = list(market.entries)
        market.entries.clear()
        given = restated_tables(tables, restate)
        got = refem.backtest_update_stock_daily(SYMBOL, order, one_date(restate, days[i]), *given,
                                                init_cash=500_000, logger=market, **costs)
        assert market.entries == reference_entries
        for got_table, given_table, expected_table in zip(got, given, expected):
            if given_table is not None:  # rows written in the caller's zone
                assert got_table["DATE"].dtype == given_table["DATE"].dtype
            pd.testing.assert_frame_equal(got_table.assign(DATE=seoul_days(got_table["DATE"])), expected_table)
        tables = expected


@pytest.mark.parametrize("restate", RESTATED + AS_TEXTS)
def test_order_function_period_counts_by_the_exchanges_day(market, monkeypatch, restate):
    rng = random.Random(5000)
    days, rows = random_market(rng)
    monkeypatch.setattr(refem, "daily_stock", Prices({SYMBOL: price_table(SYMBOL, rows)}))
    asked = []

    def order(symbol, date, df_result, df_position, logger):
        asked.append(date)
        return 1

    expected = refem.backtest_stock_daily(SYMBOL, order, days[0], days[-1], init_cash=10**6, logger=market)
    expected_asked, expected_entries = list(asked), list(market.entries)
    asked.clear()
    market.entries.clear()
    got = refem.backtest_stock_daily(SYMBOL, order, one_date(restate, days[0]), one_date(restate, days[-1]),
                                     init_cash=10**6, logger=market)
    pd.testing.assert_frame_equal(got, expected)
    assert asked == expected_asked == [day.date() for day in days]
    assert market.entries == expected_entries
