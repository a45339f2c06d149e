"""An order that no day of a run applies is reported (TulvanNotTradingDay), in every form a run takes orders.

Each case runs a form with the order in question, then with a quantity of 0 in its place: the tables must come
out the same (the order is still not applied), the zero order says nothing, and the order's report, dated with
its day, stands where the form makes it, its lines otherwise those of the zero order.
"""

import datetime

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import portfolio, refem

A, B = "005930", "000660"
D = datetime.date
# Mon 5 .. Wed 14 February 2024: the 9th (Fri) and the 12th (Mon) are weekday holidays; B is halted on the 7th
# and the 14th
CLOSES = {
    A: {"2024-02-05": 74_000, "2024-02-06": 74_300, "2024-02-07": 73_900, "2024-02-08": 75_200,
        "2024-02-13": 74_800, "2024-02-14": 74_500},
    B: {"2024-02-05": 150_000, "2024-02-06": 152_000, "2024-02-08": 151_500, "2024-02-13": 153_000},
}
MESSAGE = "주문일에 거래되지 않은 주식 종목 단축코드: "


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close, 2) for day, close in closes.items()]
                                 for code, closes in CLOSES.items()})


def reported(code, day):
    return [("warn", "TulvanNotTradingDay", MESSAGE + code),
            ("warning", f"[{day}] <TulvanNotTradingDay> {MESSAGE}{code}")]


# ---------------------------------------------------------------- the forms, the quantity in question `q`


def update(code, target):
    """backtest_update_stock_daily to `target`, after a buy of 10 on the 5th (whose lines are not looked at)."""
    def run(market, q):
        tables = market.update(code, 10, "2024-02-05", init_cash=10**7)
        market.journal.entries.clear()
        return market.update(code, q, target, *tables)
    return run


def stock_table(dates, orders, **period):
    """backtest_stock_daily of A from an order table; None in `orders` is the quantity in question."""
    def run(market, q):
        table = pd.DataFrame({"DATE": dates, "ORDER": [q if order is None else order for order in orders]})
        return market.run(A, table, init_cash=10**7, return_position=True, **period)
    return run


def portfolio_table(dates, codes, orders, **period):
    """backtest_stock_port_daily from an order table; None in `orders` is the quantity in question."""
    def run(market, q):
        table = pd.DataFrame({"DATE": dates, "SYMBOL": codes,
                              "ORDER": [q if order is None else order for order in orders]})
        return market.port_run(table, init_cash=10**7, return_position=True, **period)
    return run


def portfolio_day(code, day):
    """backtest_update_stock_port_daily on `day`, ordering `code` alone, after a day buying it alone on the 5th:
    with a quantity of 0 the day has no orders and updates every stock, which is that one."""
    def run(market, q):
        tables = market.day([(code, 10)], "2024-02-05", init_cash=10**7)
        market.journal.entries.clear()
        return market.day([(code, q)], day, *tables)
    return run


def portfolio_function(code, day):
    """backtest_stock_port_daily from an order function buying `code` alone on the 5th, ordering it on `day`."""
    def run(market, q):
        def order(date, dict_df_result, dict_df_position, logger):
            return {D(2024, 2, 5): [(code, 10)], day: [(code, q)]}.get(date)
        return market.port_run(order, "20240205", "20240214", init_cash=10**7, return_position=True)
    return run


# (form, its reports as (code, day) in the order made, the line of the zero order they stand right before)
CASES = {
    # the update to a holiday fills the 6th to the 8th; to B's halt, the 6th
    "update to a holiday": (update(A, "2024-02-12"), [(A, "2024-02-12")], "[2024-02-06] 종목: 005930"),
    "update to a halted day": (update(B, "2024-02-07"), [(B, "2024-02-07")], "[2024-02-06] 종목: 000660"),
    # one stock's order table: the orders before or after its trading days in the period, in date order
    "stock table, holiday last": (stock_table(["20240205", "20240212"], [10, None]), [(A, "2024-02-12")],
                                  "[2024-02-05] 종목: 005930"),
    "stock table, holiday first": (stock_table(["20240209", "20240214"], [None, 5]), [(A, "2024-02-09")],
                                   "[2024-02-13] 종목: 005930"),
    "stock table, holidays in date order": (
        stock_table(["20240212", "20240205", "20240209"], [None, 10, None]), [(A, "2024-02-09"), (A, "2024-02-12")],
        "[2024-02-05] 종목: 005930"),
    "stock table, period given": (
        stock_table(["20240205", "20240212"], [10, None], start_date="20240205", end_date=D(2024, 2, 12)),
        [(A, "2024-02-12")], "[2024-02-05] 종목: 005930"),
    "stock table, period ending before": (
        stock_table(["20240205", "20240212"], [10, None], end_date="20240208"), [], None),
    "stock table, period starting after": (
        stock_table(["20240209", "20240214"], [None, 5], start_date="20240213"), [], None),
    # a portfolio's order table: the rows on no calendar day in the period, in table order
    "portfolio table, holiday last": (portfolio_table(["20240205", "20240212"], [A, A], [10, None]),
                                      [(A, "2024-02-12")], "[2024-02-05] 종목: 005930"),
    "portfolio table, holiday first": (portfolio_table(["20240212", "20240213"], [A, A], [None, 10]),
                                       [(A, "2024-02-12")], "[2024-02-13] 종목: 005930"),
    "portfolio table, holidays inside in table order": (
        portfolio_table(["20240213", "20240212", "20240205", "20240209"], [A, B, A, A], [-5, None, 10, None]),
        [(B, "2024-02-12"), (A, "2024-02-09")], "[2024-02-05] 종목: 005930"),
    "portfolio table, period ending before": (
        portfolio_table(["20240205", "20240212"], [A, A], [10, None], end_date="20240208"), [], None),
    "portfolio table, period starting after": (
        portfolio_table(["20240212", "20240213"], [A, A], [None, 10], start_date="20240213"), [], None),
    # a portfolio's day and its order function reach the report through the single-stock update
    "portfolio day on a holiday": (portfolio_day(A, "2024-02-12"), [(A, "2024-02-12")], "[2024-02-06] 종목: 005930"),
    "portfolio day on a halted day": (portfolio_day(B, "2024-02-07"), [(B, "2024-02-07")],
                                      "[2024-02-06] 종목: 000660"),
    "portfolio function on a halted day": (portfolio_function(B, D(2024, 2, 7)), [(B, "2024-02-07")],
                                           "[2024-02-06] 종목: 000660"),
    "portfolio function on a halted last day": (portfolio_function(B, D(2024, 2, 14)), [(B, "2024-02-14")],
                                                "[2024-02-06] 종목: 000660"),
}


def pass_through(function):
    return lambda *args, **kwargs: function(*args, **kwargs)


# The runs' own work in C++, or each day and update called by name (a caller replaced them), which the
# update's own work then reports from.
ROUTES = {
    "own": [],
    "by name": [(refem, "backtest_update_stock_daily"), (portfolio, "backtest_update_stock_daily"),
                (portfolio, "backtest_update_stock_port_daily")],
}


def assert_same(got, expected):
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(got, expected)
    else:
        assert type(got) is type(expected) and len(got) == len(expected)
        if isinstance(expected, dict):
            assert list(got) == list(expected)
            got, expected = got.values(), expected.values()
        for got_item, expected_item in zip(got, expected):
            assert_same(got_item, expected_item)


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("case", CASES)
def test_an_order_no_day_applies_is_reported(market, monkeypatch, case, route):
    run, reports, before = CASES[case]
    for module, name in ROUTES[route]:
        monkeypatch.setattr(module, name, pass_through(getattr(module, name)))
    outcomes = []
    for q in (0, -7):
        market.journal.entries.clear()
        outcomes.append((run(market, q), list(market.journal.entries)))
    (expected, zero_entries), (got, entries) = outcomes

    assert_same(got, expected)
    assert [entry for entry in zero_entries if entry[0] != "info"] == []
    block = [entry for code, day in reports for entry in reported(code, day)]
    at = next(i for i, entry in enumerate(zero_entries) if entry[-1].startswith(before)) if before else 0
    assert entries == zero_entries[:at] + block + zero_entries[at:]
