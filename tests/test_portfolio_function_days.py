"""A portfolio run from an order function holds every calendar day from its first run day.

A day the function leaves without orders is not run, but its stocks are held on it all the same: the next day
that runs carries them over it, so the tables are those of the same orders given as an order table, every table,
every column and every day, and so are the statistics of "TOTAL". Here a small market where that matters: a stock
halted over the days not run, one halted on a day that runs after days it traded, one halted on the last day, one
ordered later, one sold later, at actual prices (a split in between) and adjusted ones.
"""

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import portfolio, refem

CALENDAR, HALTED_IN_GAP, HALTED_ON_RUN_DAY, HALTED_AT_END, LATER = "005930", "000660", "051910", "068270", "035420"
DAYS = pd.bdate_range("2024-03-04", periods=10)  # Mon 4 .. Fri 15 March 2024


def closes(first, step, halted=(), split_before=None):
    """(day, close, CHG_TYPE, actual close) for each of DAYS but the `halted` ones (by number); the actual close
    is twice the adjusted one before day `split_before`."""
    return [(f"{day:%Y-%m-%d}", first + step * i, 2,
             (first + step * i) * (2 if split_before is not None and i < split_before else 1))
            for i, day in enumerate(DAYS) if i not in halted]


PRICES = {
    CALENDAR: closes(70_000, 300),
    HALTED_IN_GAP: closes(10_000, 250, halted=(2, 3), split_before=4),
    HALTED_ON_RUN_DAY: closes(5_000, -40, halted=(7,)),
    HALTED_AT_END: closes(30_000, 700, halted=(9,)),
    LATER: closes(200_000, 1_000, split_before=7),
}

# Each run day's orders, by day number; the days between are left without orders. Day 0: the halted stocks bought;
# 1 to 4 not run (000660 halted on 2 and 3); 5: a stock bought later; 6 not run; 7: 000660 sold while 051910, which
# traded on 6, is halted; 8 not run; 9, the last, runs without orders, 068270 halted (it traded on 8): a liquidation
# cannot sell it.
FROM_THE_FIRST_DAY = {0: [(HALTED_IN_GAP, 100), (HALTED_ON_RUN_DAY, 50), (HALTED_AT_END, 20)], 5: [(LATER, 3)],
                      7: [(HALTED_IN_GAP, -60)]}
# The same from day 1: the function asked from day 0 runs no day before it, and so holds none.
AFTER_A_QUIET_FIRST_DAY = {1: FROM_THE_FIRST_DAY[0], 5: FROM_THE_FIRST_DAY[5], 7: FROM_THE_FIRST_DAY[7]}
# Cash alone until day 5: day 0 runs on a zero order, and day 3 after two days not run on a code ordered twice,
# which the day drops: "TOTAL" of cash alone, a row for each day.
CASH_ALONE_AT_FIRST = {0: [(CALENDAR, 0)], 3: [(LATER, 1), (LATER, 2)], 5: FROM_THE_FIRST_DAY[0] + [(LATER, 3)],
                       7: FROM_THE_FIRST_DAY[7]}


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve(PRICES)


def as_table(orders):
    rows = [(DAYS[d], code, quantity) for d, day_orders in orders.items() for code, quantity in day_orders]
    return pd.DataFrame(rows, columns=["DATE", "SYMBOL", "ORDER"])


def as_function(orders):
    by_date = {DAYS[d].date(): day_orders for d, day_orders in orders.items()}

    def order(date, dict_df_result, dict_df_position, logger):
        return by_date.get(date)
    return order


def pass_through(function):
    return lambda *args, **kwargs: function(*args, **kwargs)


# The run's own work in C++, each stock's update called by name (its stocks then held as tables), or each day
# called by name (a caller replaced them).
ROUTES = {"own": [], "update by name": ["backtest_update_stock_daily"],
          "day by name": ["backtest_update_stock_port_daily"]}


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("use_notadj", [False, True], ids=["adjusted prices", "actual prices"])
@pytest.mark.parametrize("close_on_end", [False, True], ids=["held at the end", "closed on the end"])
@pytest.mark.parametrize("orders", [FROM_THE_FIRST_DAY, AFTER_A_QUIET_FIRST_DAY, CASH_ALONE_AT_FIRST],
                         ids=["from the first day", "after a quiet first day", "cash alone at first"])
def test_an_order_function_gives_the_tables_of_the_same_order_table(market, monkeypatch, route, use_notadj,
                                                                    close_on_end, orders):
    for name in ROUTES[route]:
        monkeypatch.setattr(portfolio, name, pass_through(getattr(portfolio, name)))
    first = min(orders)
    settings = dict(end_date=DAYS[-1], init_cash=10**8, close_on_end=close_on_end, use_notadj=use_notadj,
                    broker_fee_percent=0.015, exchange_fee_percent=0.0036, trade_tax_percent=0.18,
                    return_position=True)

    # the function asked from the first calendar day, the table's run from the function's first run day
    results, positions = market.port_run(as_function(orders), start_date=DAYS[0], **settings)
    reports = market.journal.reports()
    market.journal.entries.clear()
    expected_results, expected_positions = market.port_run(as_table(orders), start_date=DAYS[first], **settings)

    assert list(results["TOTAL"]["DATE"]) == list(DAYS[first:])
    for got, expected in ((results, expected_results), (positions, expected_positions)):
        assert list(got) == list(expected)
        for key in expected:
            pd.testing.assert_frame_equal(got[key], expected[key])
    pd.testing.assert_series_equal(refem.backtest_stats_stock_daily(results["TOTAL"]),
                                   refem.backtest_stats_stock_daily(expected_results["TOTAL"]))
    # and the same refusals: with close_on_end, 068270, halted on the last day, is reported and held in both
    assert reports == market.journal.reports()
    assert [entry for entry in reports if entry[1] == "TulvanNotTradingDay"] == (
        [("warn", "TulvanNotTradingDay", "주문일에 거래되지 않은 주식 종목 단축코드: 068270")] if close_on_end else [])
    assert results[HALTED_AT_END]["POSITION"].iloc[-1] == 20
