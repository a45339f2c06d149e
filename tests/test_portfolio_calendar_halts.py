"""A portfolio run from an order function holds the days the calendar stock did not trade but another did.

A run walks 005930's trading days. The order table's run writes a day on which 005930 was halted while another
stock traded through that stock's update on the next calendar day; a run from an order function carries the
days it did not run on its next run day, each stock over the calendar's days and over its own trading days in
the gap, from the closes its carry requests anyway, so its tables are those of the same orders given as a
table. A holding the function restates is brought, with the lots it had, to its own last trading day before
the day of the change, even where 005930 did not trade on it, and a day after that one and before the change
(another stock traded) holds those lots too. Hand-built markets here: 005930 halted three days running (as for
its 50:1 split in 2018) and one day before a run day, a holding whose last trade before a halt of its own, or
before its delisting, fell on a day 005930 did not trade, and a 1:5 split restated the day after a day 005930
did not trade, the split stock trading on that day or halted with it.
"""

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import portfolio, refem

CALENDAR, SWINGING, STEADY, HALTS_ITSELF, ORDERED_LATER = "005930", "000660", "035420", "051910", "068270"
DAYS = pd.bdate_range("2024-03-04", periods=10)  # Mon 4 .. Fri 15 March 2024


def closes(values, traded=None, split_before=None):
    """(day, close, CHG_TYPE, actual close) for each of DAYS traded (by number; all by default), the close of day
    i being values[i]; the actual close is five times the adjusted one before day `split_before`."""
    return [(f"{day:%Y-%m-%d}", values[i], 2, values[i] * (5 if split_before is not None and i < split_before else 1))
            for i, day in enumerate(DAYS) if traded is None or i in traded]


def every_day_but(*halted):
    return [i for i in range(len(DAYS)) if i not in halted]


def rising(first, step):
    return [first + step * i for i in range(len(DAYS))]


# 000660 swings hard (a drawdown the lost rows hid), 035420 rises slowly, 068270 is bought late
SWINGS = [10_000, 14_000, 6_000, 15_000, 5_000, 12_000, 11_000, 9_000, 13_000, 12_500]


def market_of(calendar_halted, halts_itself):
    """005930 halted on the days `calendar_halted`; 051910 trading on the days `halts_itself`."""
    return {
        CALENDAR: closes(rising(70_000, 300), every_day_but(*calendar_halted)),
        SWINGING: closes(SWINGS, split_before=4),
        STEADY: closes(rising(30_000, 500), every_day_but(3)),
        HALTS_ITSELF: closes(rising(8_000, 100), halts_itself, split_before=2),
        ORDERED_LATER: closes(rising(200_000, 1_000)),
    }


# Each scenario: the market, each run day's orders by day number (every other day left without orders), and the
# days "TOTAL" holds: every day a stock traded, but a day 005930 did not trade right before a day with orders,
# which only the updates of the stocks ordered then write (in both forms).
SCENARIOS = {
    # 005930 halted Wed 6 to Fri 8 while the others traded: the function runs the 4th, then not before the 12th;
    # the table's run writes the 6th to the 8th through the updates of the 11th, the function's through its carry
    "halted three days, rows lost": (
        market_of((2, 3, 4), every_day_but()),
        {0: [(SWINGING, 100), (STEADY, 20)], 6: [(ORDERED_LATER, 3)], 8: [(STEADY, -5)]}, every_day_but()),
    # the same, a stock ordered on the first calendar day after the halt, the others carried: the days it traded
    # in the halt are written, not the 7th, when it was halted itself
    "halted three days, one stock ordered after": (
        market_of((2, 3, 4), every_day_but()),
        {0: [(SWINGING, 100), (STEADY, 20), (HALTS_ITSELF, 50)], 5: [(STEADY, 5)], 9: [(SWINGING, -100)]},
        every_day_but(3)),
    # 005930 halted Wed 13, the day before a run day: the 13th is written by the update of the stock ordered then,
    # in both forms, and the others are brought to it
    "halted the day before a run day": (
        market_of((7,), every_day_but()),
        {0: [(SWINGING, 100), (STEADY, 20)], 8: [(STEADY, 2), (ORDERED_LATER, 2)]}, every_day_but()),
    # 051910 last traded on Thu 7, a day 005930 did not trade, then halted itself to Tue 12: the days of its halt
    # are valued at the 7th's close, not the 5th's
    "a holding halted after a day 005930 did not trade": (
        market_of((2, 3, 4), every_day_but(4, 5, 6)),
        {0: [(HALTS_ITSELF, 100), (SWINGING, 10)], 6: [(ORDERED_LATER, 1)], 8: [(SWINGING, -5)]}, every_day_but()),
    # ... or delisted after it: no price from the 8th on, to the end (a liquidation cannot sell it)
    "a holding delisted after a day 005930 did not trade": (
        market_of((2, 3, 4), every_day_but(4, 5, 6, 7, 8, 9)),
        {0: [(HALTS_ITSELF, 100), (SWINGING, 10)], 6: [(ORDERED_LATER, 1)], 8: [(SWINGING, -5)]}, every_day_but()),
}

# The order function's forms: None on the days without orders, or a zero order, which runs the day as one
# without orders (every stock updated), as the order table's run runs it.
QUIET = {"None on quiet days": None, "zero orders every day": [(CALENDAR, 0)]}

# The run's own work in C++, each stock's update called by name (its stocks then held as tables), or each day
# called by name (a caller replaced them).
ROUTES = {"own": [], "update by name": ["backtest_update_stock_daily"],
          "day by name": ["backtest_update_stock_port_daily"]}


def as_table(orders):
    rows = [(DAYS[d], code, quantity) for d, day_orders in orders.items() for code, quantity in day_orders]
    return pd.DataFrame(rows, columns=["DATE", "SYMBOL", "ORDER"])


def as_function(orders, quiet, on_day=None):
    by_date = {DAYS[d].date(): day_orders for d, day_orders in orders.items()}

    def order(date, dict_df_result, dict_df_position, logger):
        if on_day:
            on_day(date, dict_df_result, dict_df_position)
        return by_date.get(date, quiet)
    return order


def pass_through(function):
    return lambda *args, **kwargs: function(*args, **kwargs)


def by_route(monkeypatch, route):
    for name in ROUTES[route]:
        monkeypatch.setattr(portfolio, name, pass_through(getattr(portfolio, name)))


def settings_of(use_notadj, close_on_end):
    return dict(start_date=DAYS[0], end_date=DAYS[-1], init_cash=10**7, close_on_end=close_on_end,
                use_notadj=use_notadj, broker_fee_percent=0.015, exchange_fee_percent=0.0036,
                trade_tax_percent=0.18, return_position=True)


def assert_same_run(got, expected):
    for got_dictionary, expected_dictionary in zip(got, expected, strict=True):
        assert list(got_dictionary) == list(expected_dictionary)
        for key in expected_dictionary:
            pd.testing.assert_frame_equal(got_dictionary[key], expected_dictionary[key])
    pd.testing.assert_series_equal(refem.backtest_stats_stock_daily(got[0]["TOTAL"]),
                                   refem.backtest_stats_stock_daily(expected[0]["TOTAL"]))


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("use_notadj", [False, True], ids=["adjusted prices", "actual prices"])
@pytest.mark.parametrize("close_on_end", [False, True], ids=["held at the end", "closed on the end"])
@pytest.mark.parametrize("quiet", QUIET)
@pytest.mark.parametrize("scenario", SCENARIOS)
def test_an_order_function_holds_the_days_005930_did_not_trade(market_doubles, monkeypatch, scenario, quiet,
                                                               route, use_notadj, close_on_end):
    prices, orders, days = SCENARIOS[scenario]
    market = market_doubles.serve(prices)
    by_route(monkeypatch, route)
    settings = settings_of(use_notadj, close_on_end)

    got = market.port_run(as_function(orders, QUIET[quiet]), **settings)
    reports = market.journal.reports()
    market.journal.entries.clear()
    expected = market.port_run(as_table(orders), **settings)

    assert_same_run(got, expected)
    assert reports == market.journal.reports()
    # 005930's halted days among them
    assert list(got[0]["TOTAL"]["DATE"]) == list(DAYS[days])


def test_the_lost_rows_moved_the_statistics(market_doubles):
    """000660 fell from 15,000 to 5,000 while 005930 was halted: the drawdown is in "TOTAL" from the function."""
    prices, orders, _ = SCENARIOS["halted three days, rows lost"]
    market = market_doubles.serve(prices)
    results = market.port_run(as_function(orders, None), DAYS[0], DAYS[-1], init_cash=10**7)
    total = results["TOTAL"].set_index("DATE")
    assert list(total.index) == list(DAYS)
    # 100 shares of 000660 from 15,000 to 5,000, 20 of 035420 from 31,000 (halted on the 7th) to 32,000
    assert total.loc[DAYS[4], "DRAWDOWN"] == 100 * 10_000 - 20 * 1_000
    assert refem.backtest_stats_stock_daily(results["TOTAL"])["MAXDRAWDOWN"] == -(100 * 10_000 - 20 * 1_000)


@pytest.mark.parametrize("quiet", QUIET)
@pytest.mark.parametrize("delisted", [False, True], ids=["halted", "delisted"])
def test_a_holding_halted_after_a_day_005930_did_not_trade_keeps_that_days_close(market_doubles, quiet, delisted):
    scenario = "a holding delisted after a day 005930 did not trade" if delisted else (
        "a holding halted after a day 005930 did not trade")
    prices, orders, _ = SCENARIOS[scenario]
    market = market_doubles.serve(prices)
    results = market.port_run(as_function(orders, QUIET[quiet]), DAYS[0], DAYS[-1], init_cash=10**7)
    held = results[HALTS_ITSELF].set_index("DATE")
    last_traded = 8_000 + 100 * 3  # Thu 7, when 005930 was halted
    halted_days = DAYS[4:7] if not delisted else DAYS[4:]
    assert list(held.loc[halted_days, "PRICE"]) == [last_traded] * len(halted_days)
    assert list(held.loc[halted_days, "STOCK_VALUE"]) == [100 * last_traded] * len(halted_days)


# The restatement: 277810 split 1:5 (its actual close five times the adjusted one before the split day); 005930
# halted on Wed 6 (and Thu 7 in one market) while 000660 traded; the function buys 10 on Mon 4 and restates them as
# 50 on the split day. 277810 traded on the days 005930 did not, or was halted on them too: its own last trading
# day before the split is then Tuesday, and Wednesday is held only through another stock's rows.
SPLIT = "277810"


def split_market(calendar_halted, split_halted, split_on):
    return {CALENDAR: closes(rising(70_000, 300), every_day_but(*calendar_halted)),
            SWINGING: closes(SWINGS),
            SPLIT: closes(rising(2_000, 10), every_day_but(*split_halted), split_before=split_on)}


def restate_on(split_on):
    def restate(date, dict_df_result, dict_df_position):
        if date == DAYS[split_on].date():
            dict_df_position[SPLIT] = portfolio.handle_stock_split(5, dict_df_position[SPLIT])
    return restate


# Each: the days 005930 did not trade, those 277810 did not, the split day, and what the function answers on it
# besides the restatement: nothing (a quiet day: not run, or, in the zero form, every stock updated), an order
# of another stock (277810 then neither ordered nor updated), or of 277810 itself.
SPLITS = {
    "traded through, quiet split day": ((2,), (), 3, []),
    "traded through, another stock ordered": ((2,), (), 3, [(SWINGING, 1)]),
    "halted too, quiet split day": ((2,), (2,), 3, []),
    "halted too, another stock ordered": ((2,), (2,), 3, [(SWINGING, 1)]),
    "halted too, itself ordered": ((2,), (2,), 3, [(SPLIT, 5)]),
    # only 005930 updated, which did not trade on Wednesday: no stock's rows hold it
    "halted too, 005930 ordered": ((2,), (2,), 3, [(CALENDAR, 1)]),
    "halted too, another stock ordered twice": ((2,), (2,), 3, [(SWINGING, 1), (SWINGING, -1), (CALENDAR, 1)]),
    "halted to the split day, quiet split day": ((2,), (2, 3), 3, []),
    "halted to the split day, another stock ordered": ((2,), (2, 3), 3, [(SWINGING, 1)]),
    # 005930 halted Wednesday and Thursday, 277810 too, the split on Friday: two days between
    "halted two days with 005930": ((2, 3), (2, 3), 4, [(SWINGING, 1)]),
}


def split_orders(split_on, on_split_day):
    orders = {0: [(SPLIT, 10), (SWINGING, 10), (CALENDAR, 1)], 6: [(SWINGING, 5)]}
    if on_split_day:
        orders[split_on] = on_split_day
    return orders


def last_close(prices, day, actual):
    """The close of the last trading day up to `day` in (day, close, CHG_TYPE, actual close) rows."""
    return [row for row in prices if row[0] <= f"{day:%Y-%m-%d}"][-1][3 if actual else 1]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("use_notadj", [False, True], ids=["adjusted prices", "actual prices"])
@pytest.mark.parametrize("close_on_end", [False, True], ids=["held at the end", "closed on the end"])
@pytest.mark.parametrize("split", SPLITS)
def test_a_split_restated_after_a_day_005930_did_not_trade_counts_from_its_day(market_doubles, monkeypatch, route,
                                                                               use_notadj, close_on_end, split):
    calendar_halted, split_halted, split_on, on_split_day = SPLITS[split]
    prices = split_market(calendar_halted, split_halted, split_on)
    market = market_doubles.serve(prices)
    by_route(monkeypatch, route)
    settings = settings_of(use_notadj, close_on_end)
    orders = split_orders(split_on, on_split_day)
    runs = {}
    for quiet in QUIET:
        runs[quiet] = market.port_run(as_function(orders, QUIET[quiet], restate_on(split_on)), **settings)
    # the function answering None on quiet days and the one answering zero orders give the same tables
    assert_same_run(runs["None on quiet days"], runs["zero orders every day"])
    results = runs["None on quiet days"][0]
    market.journal.entries.clear()
    table_results = market.port_run(as_table(orders), **settings)[0]
    assert list(results["TOTAL"]["DATE"]) == list(table_results["TOTAL"]["DATE"])

    split_day = DAYS[split_on]
    held = results[SPLIT].set_index("DATE")
    before = held[held.index < split_day]
    # every day before the split holds the 10 shares of then, at the close of 277810's last trading day up to it
    assert list(before["POSITION"]) == [10] * len(before)
    assert list(before["STOCK_VALUE"]) == [10 * last_close(prices[SPLIT], day, use_notadj) for day in before.index]
    # the 50 of the split count from its day
    assert held.loc[split_day, "POSITION"] == 50 + dict(on_split_day).get(SPLIT, 0)
    # before the split day, the same rows as the same orders given as an order table (which cannot restate)
    for key in (SPLIT, SWINGING, "TOTAL"):
        got, expected = (table[table["DATE"] < split_day] for table in (results[key], table_results[key]))
        pd.testing.assert_frame_equal(got, expected)
    if use_notadj and split_on not in split_halted:
        # the restatement keeps the holding's value across the split: no loss on its day, as the table shows
        assert held.loc[split_day, "STOCK_VALUE"] >= before["STOCK_VALUE"].iloc[-1]


@pytest.mark.parametrize("quiet", QUIET)
def test_a_split_restated_after_a_day_only_another_stock_traded(market_doubles, quiet):
    """277810 halted on Wednesday with 005930, when only 000660 traded; on Thursday the function restates 277810
    1:5 and orders 000660 alone: Wednesday holds the 10 shares of then at Tuesday's close, not the 50 of Thursday."""
    calendar_halted, split_halted, split_on, on_split_day = SPLITS["halted too, another stock ordered"]
    market = market_doubles.serve(split_market(calendar_halted, split_halted, split_on))
    results = market.port_run(as_function(split_orders(split_on, on_split_day), QUIET[quiet], restate_on(split_on)),
                              DAYS[0], DAYS[-1], init_cash=10**7, use_notadj=True)
    held = results[SPLIT].set_index("DATE")
    # Tuesday's actual close is 5 x 2,010; Thursday's, after the split, 2,030
    assert list(held.loc[DAYS[1:4], "POSITION"]) == [10, 10, 50]
    assert list(held.loc[DAYS[1:4], "PRICE"]) == [10_050, 10_050, 2_030]
    assert list(held.loc[DAYS[1:4], "STOCK_VALUE"]) == [100_500, 100_500, 101_500]
    # from Tuesday to Wednesday only 000660 moved: 10 shares from 14,000 to 6,000
    total = results["TOTAL"].set_index("DATE")["TOTAL_VALUE"]
    assert total[DAYS[2]] - total[DAYS[1]] == 10 * (6_000 - 14_000)
