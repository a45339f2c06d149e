"""The portfolio backtest: one cash account over several stocks, interpolated days and the "TOTAL" table."""

import datetime
import functools
import math

import numpy as np
import pandas as pd
import pytest
import requests

from tulvan.analysis.stock.backtest import portfolio, refem
from tulvan.analysis.stock.backtest.const import EMPTY_DF_RESULT

A, B, C = "005930", "000660", "035420"
D = datetime.date
DAYS = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06", "2023-01-09", "2023-01-10"]
CLOSES = {
    A: [5000, 6000, 6500, 6400, 6300, 6200, 6100],
    # B is halted on the 6th and the 9th: no price rows
    B: [29000, 30000, 31000, 31500, None, None, 32000],
    C: [100000, 101000, 102000, 103000, 104000, 105000, 106000],
}
SUMMED = ["POSITION", "CASHFLOW", "CASH", "STOCK_VALUE", "TOTAL_VALUE", "REAL_PROFIT", "PROFIT", "HIGHWATERMARK",
          "DRAWDOWN"]


def stamps(*days):
    return [pd.Timestamp(day) for day in days]


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close, 2) for day, close in zip(DAYS, closes) if close]
                                 for code, closes in CLOSES.items()})


def rows(df, columns):
    return [tuple(row) for row in df[columns].itertuples(index=False)]


# ---------------------------------------------------------------- interpolation


def stock_table(market, code, orders, init_cash=0):
    """A stock's result and position tables from single-stock updates on (day, order) pairs."""
    df_result = df_position = None
    for day, order in orders:
        df_result, df_position = refem.backtest_update_stock_daily(code, order, day, df_result, df_position,
                                                                   init_cash=init_cash, allow_loan=True,
                                                                   logger=market.journal)
    return df_result, df_position


def test_a_stock_bought_later_gets_zero_rows_priced_at_the_close(market):
    df_result, df_position = stock_table(market, C, [("2023-01-04", 2)])
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:3]))
    assert rows(result, ["PRICE", "QTY", "CASH", "POSITION", "TOTAL_VALUE", "PROFIT", "HIGHWATERMARK"]) == [
        (100000, 0, 0, 0, 0, 0, 0), (101000, 0, 0, 0, 0, 0, 0), (102000, 2, -204000, 2, 0, 0, 0)]
    assert list(result["DATE"]) == stamps(*DAYS[:3]) and list(result["SYMBOL"]) == [C] * 3
    assert result["AVG_PRICE"].tolist() == [0.0, 0.0, 102000.0]
    assert market.prices.requests[-1] == (C, D(2023, 1, 2), D(2023, 1, 4))


def test_a_held_stock_is_carried_at_each_close(market):
    df_result, df_position = stock_table(market, A, [("2023-01-02", 10), ("2023-01-03", 0)])
    before = df_result.copy()
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:5]))
    assert rows(result, ["PRICE", "ORDER", "QTY", "CASH", "POSITION", "STOCK_VALUE", "TOTAL_VALUE", "UNREAL_PROFIT",
                         "PROFIT", "HIGHWATERMARK", "DRAWDOWN"]) == [
        (5000, 10, 10, -50000, 10, 50000, 0, 0, 0, 0, 0),
        (6000, 0, 0, -50000, 10, 60000, 10000, 10000, 10000, 10000, 0),
        (6500, 0, 0, -50000, 10, 65000, 15000, 15000, 15000, 15000, 0),
        (6400, 0, 0, -50000, 10, 64000, 14000, 14000, 14000, 15000, 1000),
        (6300, 0, 0, -50000, 10, 63000, 13000, 13000, 13000, 15000, 2000),
    ]
    assert result.dtypes.equals(df_result.dtypes) and list(result.index) == list(range(5))
    pd.testing.assert_frame_equal(df_result, before)


def test_restated_lots_restate_the_carried_holding(market):
    df_result, df_position = stock_table(market, A, [("2023-01-02", 10)])
    split = portfolio.handle_stock_split(2, df_position)
    result = portfolio.interpolate_df_result(df_result, split, stamps("2023-01-02", "2023-01-03"))
    assert rows(result, ["POSITION", "AVG_PRICE", "CASH", "HIST_VALUE"])[-1] == (20, 2500.0, -50000, 50000)


def test_a_stock_sold_out_is_carried_with_cash_only(market):
    df_result, df_position = stock_table(market, A, [("2023-01-02", 10), ("2023-01-03", -10)])
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:3]))
    assert rows(result, ["POSITION", "AVG_PRICE", "STOCK_VALUE", "CASH", "TOTAL_VALUE"])[-1] == (0, 0.0, 0, 10000,
                                                                                                  10000)



def test_a_run_at_actual_prices_carries_its_stocks_at_actual_prices(market_doubles):
    """B's actual close is five times its adjusted one (a consolidation came later): held while only A is ordered,
    B must be valued at its actual close on every day, whichever form the run takes."""
    closes = [5000, 5100, 5200, 5300]
    market_doubles.serve({A: [(day, close, 2) for day, close in zip(DAYS, closes)],
                          B: [(day, close, 2, close * 5) for day, close in zip(DAYS, [1000, 1100, 1200, 1300])]})
    orders = {DAYS[0]: [(A, 1), (B, 10)], DAYS[2]: [(A, 1)], DAYS[3]: [(A, 1)]}  # none on the 3rd
    settings = dict(init_cash=10_000_000, use_notadj=True)

    table = pd.DataFrame([(day, code, qty) for day, pairs in orders.items() for code, qty in pairs],
                         columns=["DATE", "SYMBOL", "ORDER"])
    by_table = market_doubles.port_run(table, "20230102", "20230105", return_position=True, **settings)
    by_function = market_doubles.port_run(
        lambda date, dict_df_result, dict_df_position, logger: orders.get(f"{date:%Y-%m-%d}"),
        "20230102", "20230105", return_position=True, **settings)
    results = positions = None
    for day in DAYS[:4]:
        results, positions = market_doubles.day(orders.get(day, []), day, results, positions, **settings)

    for got in (by_table, by_function):
        assert_same_tables(got[0], results)
        assert_same_tables(got[1], positions)
    assert results[B]["PRICE"].tolist() == [5000, 5500, 6000, 6500]
    # B's 10 shares gain 5,000 a day, A's 100 a share held: no fall and rise by the adjustment on carried days
    assert results["TOTAL"]["TOTAL_VALUE"].diff().iloc[1:].tolist() == [5100, 5100, 5200]


def test_the_public_carry_values_at_the_adjusted_close(market_doubles):
    market_doubles.serve({B: [(day, close, 2, close * 5) for day, close in zip(DAYS, [1000, 1100, 1200])]})
    df_result, df_position = market_doubles.update(B, 10, DAYS[0], init_cash=100_000, use_notadj=True)
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:3]))
    assert result["PRICE"].tolist() == [5000, 1100, 1200]


def assert_same_tables(got, expected):
    assert list(got) == list(expected)
    for key, table in expected.items():
        pd.testing.assert_frame_equal(got[key], table)

@pytest.mark.parametrize(
    "dates, expected",
    [
        # halted on the 6th and the 9th: carried at its last price, not an error
        (DAYS[3:6], [("2023-01-05", 31500, 2, 63000), ("2023-01-06", 31500, 2, 63000),
                     ("2023-01-09", 31500, 2, 63000)]),
        # a day before its first row on which it had no price: a zero row priced 0
        (["2023-01-06", "2023-01-09", "2023-01-10"], [("2023-01-06", 0, 0, 0), ("2023-01-09", 0, 0, 0),
                                                      ("2023-01-10", 32000, 2, 64000)]),
    ],
)
def test_halted_days(market, dates, expected):
    first = "2023-01-10" if dates[0] == "2023-01-06" else dates[0]
    df_result, df_position = stock_table(market, B, [(first, 2)])
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*dates))
    assert [(f"{d:%Y-%m-%d}", p, q, v) for d, p, q, v in rows(result, ["DATE", "PRICE", "POSITION", "STOCK_VALUE"])
            ] == expected


def test_a_day_between_two_rows_is_carried_from_the_row_before_it(market):
    # B traded on the 5th and the 10th, halted between; the lots already hold the 10th's buy
    df_result, df_position = stock_table(market, B, [("2023-01-05", 2), ("2023-01-10", 1)])
    result = portfolio.interpolate_df_result(df_result, df_position, stamps("2023-01-05", "2023-01-06", "2023-01-10"))
    assert rows(result, ["DATE", "PRICE", "QTY", "POSITION", "AVG_PRICE", "CASH", "TOTAL_VALUE", "PROFIT"]) == [
        (pd.Timestamp("2023-01-05"), 31500, 2, 2, 31500.0, -63000, 0, 0),
        (pd.Timestamp("2023-01-06"), 31500, 0, 2, 31500.0, -63000, 0, 0),
        (pd.Timestamp("2023-01-10"), 32000, 1, 3, 31666.666666666668, -95000, 1000, 1000),
    ]


@pytest.mark.parametrize("error, absorbed", [
    # the stock has no prices in the range: its new rows are priced 0
    (ValueError("데이터 없음"), True),
    (ValueError('symbol="005930" : 알 수 없는 종목코드입니다'), True),
    # anything else is no price of 0: the equity curve would drop without a word
    (ValueError("다른 오류"), False),
    (Exception("서비스 점검 중"), False),
    (requests.ConnectionError("connection dropped"), False),
    (requests.ReadTimeout("read timed out"), False),
    (KeyError("CLOSE"), False),
], ids=["no data", "unknown code", "another value error", "the service's failure", "connection", "time-out", "key"])
def test_a_failed_price_request(market, monkeypatch, error, absorbed):
    df_result, df_position = stock_table(market, A, [("2023-01-03", 10)])

    def failing(*args):
        raise error

    monkeypatch.setattr(portfolio, "daily_stock", failing)
    if not absorbed:
        with pytest.raises(type(error)) as raised:
            portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:3]))
        assert raised.value is error
        return
    result = portfolio.interpolate_df_result(df_result, df_position, stamps(*DAYS[:3]))
    assert rows(result, ["PRICE", "POSITION", "STOCK_VALUE", "TOTAL_VALUE", "UNREAL_PROFIT"]) == [
        (0, 0, 0, 0, 0), (6000, 10, 60000, 0, 0), (0, 10, 0, -60000, -60000)]


def test_a_table_covering_every_date_needs_no_request(market):
    df_result, df_position = stock_table(market, A, [("2023-01-02", 1), ("2023-01-03", 0)])
    df_result.index = [0, 7]
    requests = len(market.prices.requests)
    result = portfolio.interpolate_df_result(df_result, df_position, stamps("2023-01-02", "2023-01-03"))
    assert len(market.prices.requests) == requests and list(result.index) == [0, 1]
    pd.testing.assert_frame_equal(result, df_result.reset_index(drop=True))
    assert portfolio.interpolate_df_result(df_result, df_position, []).shape == df_result.shape


def test_a_table_of_two_codes_is_refused(market):
    df_a, df_position = stock_table(market, A, [("2023-01-02", 1)])
    df_b, _ = stock_table(market, B, [("2023-01-03", 1)])
    with pytest.raises(ValueError, match="^not unique symbol$"):
        portfolio.interpolate_df_result(pd.concat([df_a, df_b], ignore_index=True), df_position, stamps(*DAYS[:3]))
    with pytest.raises(TypeError, match=r"Argument 'dates' has incorrect type \(expected list, got tuple\)"):
        portfolio.interpolate_df_result(df_a, df_position, tuple(stamps(*DAYS[:3])))


# ---------------------------------------------------------------- the "TOTAL" table


def test_total_sums_the_stock_tables_by_date(market):
    df_a, _ = stock_table(market, A, [("2023-01-02", 10), ("2023-01-04", -5)])
    df_c, _ = stock_table(market, C, [("2023-01-03", 1)])
    given = {A: df_a.iloc[::-1], "TOTAL": "ignored", C: df_c}
    total = portfolio.calc_df_result_total(given, init_cash=1_000_000)
    # A: -50,000 on the 2nd, +32,500 on the 4th; C: -101,000 on the 3rd and no row on the 4th
    assert rows(total, ["DATE", "SYMBOL", "POSITION", "CASHFLOW", "CASH", "STOCK_VALUE", "TOTAL_VALUE", "PROFIT",
                        "HIGHWATERMARK", "DRAWDOWN"]) == [
        (pd.Timestamp("2023-01-02"), "TOTAL", 10, -50000, 950000, 50000, 1000000, 0, 1000000, 0),
        (pd.Timestamp("2023-01-03"), "TOTAL", 11, -101000, 849000, 161000, 1010000, 10000, 1010000, 0),
        (pd.Timestamp("2023-01-04"), "TOTAL", 5, 32500, 982500, 32500, 1015000, 15000, 1015000, 0),
    ]
    assert (total[["PRICE", "ORDER", "QTY", "TRADE_PRICE"]] == 0).all().all() and (total["AVG_PRICE"] == 0.0).all()
    assert total.dtypes.equals(EMPTY_DF_RESULT.dtypes) and list(given) == [A, "TOTAL", C]


@pytest.mark.parametrize(
    "values, marks, drawdowns",
    [
        # a first day below the initial cash: the mark is the initial cash, the drawdown positive
        ([-5000, 10000], [1_000_000, 1_010_000], [5000, 0]),
        # a first day above it: the mark is that day's value
        ([10000, 5000], [1_010_000, 1_010_000], [0, 5000]),
    ],
)
def test_the_high_water_mark_starts_at_the_initial_cash(market, values, marks, drawdowns):
    df_a, _ = stock_table(market, A, [("2023-01-02", 10), ("2023-01-03", 0)])
    total = portfolio.calc_df_result_total({A: df_a.assign(TOTAL_VALUE=values)}, init_cash=1_000_000)
    assert list(total["HIGHWATERMARK"]) == marks and list(total["DRAWDOWN"]) == drawdowns


def test_total_needs_a_stock_table():
    with pytest.raises(TypeError):
        portfolio.calc_df_result_total({"TOTAL": None}, init_cash=0)
    with pytest.raises(TypeError, match=r"Argument 'init_cash' has incorrect type \(expected int, got bool\)"):
        portfolio.calc_df_result_total({}, init_cash=True)


# ---------------------------------------------------------------- one portfolio day


def test_three_portfolio_days(market):
    results, positions = market.day([(A, 10)], "2023-01-02", init_cash=100_000)
    # B is bought with the proceeds of A's sale, listed after it; an unknown code is dropped
    given = dict(results), dict(positions)
    results2, positions2 = market.day([("999999", 5), (B, 3), (A, -10)], "2023-01-03", results, positions)
    assert all(results[key] is table for key, table in given[0].items()) and list(results) == list(given[0])
    assert all(positions[key] is table for key, table in given[1].items()) and list(positions) == list(given[1])
    # B's next buy would leave the portfolio's cash below zero
    results3, positions3 = market.day([(B, 1)], "2023-01-04", results2, positions2)

    assert list(results3) == [A, B, "TOTAL"] and list(positions3) == [A, B]
    assert positions3[A] is positions2[A]
    assert rows(results3[A], ["PRICE", "ORDER", "QTY", "CASH", "POSITION", "TOTAL_VALUE", "PROFIT"]) == [
        (5000, 10, 10, -50000, 10, 0, 0), (6000, -10, -10, 10000, 0, 10000, 10000), (6500, 0, 0, 10000, 0, 10000, 10000)]
    assert rows(results3[B], ["PRICE", "ORDER", "QTY", "CASH", "POSITION", "TOTAL_VALUE", "PROFIT"]) == [
        (29000, 0, 0, 0, 0, 0, 0), (30000, 3, 3, -90000, 3, 0, 0), (31000, 0, 0, -90000, 3, 3000, 3000)]
    assert rows(results3["TOTAL"], SUMMED) == [
        (10, -50000, 50000, 50000, 100000, 0, 0, 100000, 0),
        (3, -30000, 20000, 90000, 110000, 10000, 10000, 110000, 0),
        (3, 0, 20000, 93000, 113000, 0, 13000, 113000, 0),
    ]
    assert market.journal.reports() == [
        ("warn", "TulvanInvalidSymbol", "존재하지 않는 주식 종목 단축코드: 999999"),
        ("warning", "<TulvanInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999"),
        ("warn", "TulvanNotAllowLoan", "융자 금지 오류: 매매가능 현금 미보유"),
        ("warning", "[2023-01-04] <TulvanNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유"),
    ]
    lines = market.journal.lines()
    assert lines[lines.index("[2023-01-04] <TulvanNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유") + 1] == "재계산"
    # the day's sell ran before its buy
    closing = [line for line in market.journal.lines("info") if line.startswith("[2023-01-03]")]
    assert [line.split(",")[0] for line in closing] == ["[2023-01-03] 종목: 005930", "[2023-01-03] 종목: 000660"]


def test_a_day_without_orders_updates_every_stock(market):
    results, positions = market.day([(A, 10), (C, 1)], "2023-01-02", init_cash=1_000_000)
    results, positions = market.day([(C, -1)], "2023-01-03", results, positions)
    results, positions = market.day([], "2023-01-04", results, positions, trade_close=True)
    # C, sold out, is updated too; with trade_close every holding is sold
    assert [len(results[code]) for code in (A, C, "TOTAL")] == [3, 3, 3]
    assert results[A]["QTY"].tolist() == [10, 0, -10] and results["TOTAL"]["POSITION"].iloc[-1] == 0
    assert sum(line.startswith("[2023-01-04] 종목:") for line in market.journal.lines("info")) == 2


def test_halted_stocks_on_days_without_orders(market):
    results, positions = market.day([(A, 1), (B, 2)], "2023-01-05", init_cash=1_000_000)
    for day in ("2023-01-06", "2023-01-09", "2023-01-10"):
        results, positions = market.day([], day, results, positions)
    # B halted on the 6th and the 9th: carried at 31,500, no report, no line for it
    assert rows(results[B], ["PRICE", "QTY", "POSITION", "STOCK_VALUE"]) == [
        (31500, 2, 2, 63000), (31500, 0, 2, 63000), (31500, 0, 2, 63000), (32000, 0, 2, 64000)]
    assert market.journal.reports() == []
    assert not any(line.startswith(("[2023-01-06] 종목: 000660", "[2023-01-09] 종목: 000660"))
                   for line in market.journal.lines())
    assert list(results["TOTAL"]["TOTAL_VALUE"]) == [1_000_000, 999_900, 999_800, 1_000_700]


@pytest.mark.parametrize("also_held", [[], [(A, 1)]], ids=["held alone", "held with another stock"])
def test_a_halted_holding_has_a_row_every_calendar_day(market, also_held):
    # the calendar's days are 005930's; B, the only holding but for A, is halted on the 6th and the 9th
    orders = pd.DataFrame({"DATE": ["20230105"] * (1 + len(also_held)), "SYMBOL": [B] + [a for a, _ in also_held],
                           "ORDER": [2] + [q for _, q in also_held]})
    results = market.port_run(orders, "20230105", "20230110", init_cash=1_000_000)
    days = pd.to_datetime(["2023-01-05", "2023-01-06", "2023-01-09", "2023-01-10"])
    assert list(results["TOTAL"]["DATE"]) == list(results[B]["DATE"]) == list(days)
    # carried at its last close on the days it has no price
    assert list(results[B]["PRICE"]) == [31500, 31500, 31500, 32000]
    assert list(results[B]["STOCK_VALUE"]) == [63000, 63000, 63000, 64000]


def test_an_order_on_a_halted_stock_ends_the_day(market):
    results, positions = market.day([(B, 2)], "2023-01-05", init_cash=1_000_000)
    with pytest.raises(ValueError, match="^해당 날짜의 주식 가격이 존재하지 않음\n000660, 2023-01-06$"):
        market.day([(B, 1)], "2023-01-06", results, positions)


def test_other_failures_still_end_a_day_without_orders(market, monkeypatch):
    results, positions = market.day([(A, 1)], "2023-01-02", init_cash=1_000_000)

    def failing(*args):
        raise RuntimeError("service down")

    monkeypatch.setattr(refem, "daily_stock", failing)
    with pytest.raises(RuntimeError, match="service down"):
        market.day([], "2023-01-03", results, positions)
    with pytest.raises(KeyError):
        market.day([], "2023-01-03", results, {})


@pytest.mark.parametrize(
    "orders, reported, bought",
    [
        ([(A, 10), (A, -5)], [("TulvanDuplicatedSymbolInPort", "중복된 주식 종목 단축코드: 005930")], 0),
        ([(A, 10), (A, 0)], [], 10),
        ([("999999", 1), ("999999", 2)], [("TulvanInvalidSymbol", "존재하지 않는 주식 종목 단축코드: 999999")] * 2, 0),
        ([(A, 2.7)], [], 2),
        ([(A, -0.5), (C, 1)], [], 0),
        ([(A, np.int64(4))], [], 4),
    ],
)
def test_order_lists(market, orders, reported, bought):
    results, positions = market.day([(C, 1)], "2023-01-02", init_cash=1_000_000)
    results, _ = market.day(orders, "2023-01-03", results, positions)
    assert [entry[1:] for entry in market.journal.reports() if entry[0] == "warn"] == reported
    held = results[A]["POSITION"].iloc[-1] if A in results else 0
    assert held == bought


def test_an_infinite_quantity_is_refused(market):
    with pytest.raises(ValueError, match="^주문수량 오류: inf\n005930, 2023-01-02$"):
        market.day([(A, math.inf)], "2023-01-02", init_cash=1_000)


@pytest.mark.parametrize("allow_loan", [0, None, True])
def test_only_false_itself_limits_the_cash(market, allow_loan):
    results, _ = market.day([(A, 10)], "2023-01-02", init_cash=1_000, allow_loan=allow_loan)
    assert results["TOTAL"]["CASH"].iloc[-1] == -49_000 and market.journal.reports() == []


def test_cash_alone(market):
    results, positions = market.day([], "2023-01-02", init_cash=1_000_000)
    assert list(results) == ["TOTAL"] and positions == {}
    row = results["TOTAL"].iloc[0]
    assert (row["DATE"], row["SYMBOL"], row["CASH"], row["TOTAL_VALUE"], row["HIGHWATERMARK"], row["AVG_PRICE"]) == (
        pd.Timestamp("2023-01-02"), "TOTAL", 1_000_000, 1_000_000, 1_000_000, 0.0)
    assert (results["TOTAL"].drop(columns=["DATE", "SYMBOL", "CASH", "TOTAL_VALUE", "HIGHWATERMARK"]) == 0).all().all()
    # the same day again: a second row; the initial cash argument no longer counts
    again, _ = market.day([("999999", 1)], "2023-01-02", results, positions, init_cash=5)
    assert list(again["TOTAL"]["CASH"]) == [1_000_000, 1_000_000] and list(again["TOTAL"].index) == [0, 1]


def test_key_order_and_shared_tables(market):
    results, positions = market.day([(B, 1)], "2023-01-02", init_cash=1_000_000)
    results, positions2 = market.day([(A, 1)], "2023-01-03", results, positions)
    assert list(results) == [B, A, "TOTAL"] and list(positions2) == [B, A]
    assert positions2[B] is positions[B] and positions2 is not positions


@pytest.mark.parametrize("form", ["day", "order function"])
def test_a_stock_ordered_without_a_result_table_keeps_the_lots_it_has(market, form):
    # A's result table is gone, its lots are not: the update continues them, as it is given them
    if form == "day":
        results, positions = market.day([(A, 10)], DAYS[0], init_cash=10**6)
        del results[A]
        results, positions = market.day([(A, 1)], DAYS[1], results, positions)
    else:
        def order(date, dict_df_result, dict_df_position, logger):
            if date == D(2023, 1, 3):
                del dict_df_result[A]
                return [(A, 1)]
            return [(A, 10)] if date == D(2023, 1, 2) else None
        results, positions = market.port_run(order, DAYS[0], DAYS[1], init_cash=10**6, return_position=True)
    assert list(results[A]["POSITION"]) == [0, 11] and list(positions[A]["QTY"]) == [10, 1]


def test_stocks_that_get_position_entries_are_listed_as_they_are_processed(market):
    # B is held without a position entry; ordered before the new C, it gets its entry first
    results, positions = market.day([(B, 1)], "2023-01-02", init_cash=1_000_000)
    results, positions = market.day([(B, 1), (C, 1)], "2023-01-03", results, {})
    assert list(results) == [B, C, "TOTAL"] and list(positions) == [B, C]


class Code(str):
    """A stock code the lists take (it equals one), which the single-stock update refuses: not exactly a str."""


def held_then(market, code):
    """A held, then ordered again under `code`, which equals A."""
    return market.day([(code, 1)], DAYS[1], *market.day([(A, 1)], DAYS[0], init_cash=100_000))


def held_then_run(market, code):
    def order(date, dict_df_result, dict_df_position, logger):
        return [(A, 1)] if date == datetime.date.fromisoformat(DAYS[0]) else [(code, 1)]
    return market.port_run(order, DAYS[0], DAYS[1], init_cash=100_000)


@pytest.mark.parametrize("update_by_name", [False, True])
@pytest.mark.parametrize("code, got", [(Code(A), "Code"), (np.str_(A), "numpy.str_")], ids=["str subclass", "np.str_"])
@pytest.mark.parametrize(
    "call",
    [
        lambda m, code: m.day([(code, 1)], DAYS[0], init_cash=100_000),
        lambda m, code: m.port_run(pd.DataFrame({"DATE": [DAYS[0]], "SYMBOL": [code], "ORDER": [1]}),
                                   init_cash=100_000),
        # a stock already held is handed to the update under the order's code too, as a new one is
        held_then,
        held_then_run,
    ],
    ids=["day", "run", "day of a held stock", "function run of a held stock"],
)
def test_updates_done_in_place_of_a_call_test_their_arguments_as_the_call_does(market, monkeypatch, call, code, got,
                                                                                update_by_name):
    if update_by_name:
        update = refem.backtest_update_stock_daily
        monkeypatch.setattr(portfolio, "backtest_update_stock_daily", lambda **kwargs: update(**kwargs))
    with pytest.raises(TypeError) as raised:
        call(market, code)
    assert str(raised.value) == f"Argument 'symbol' has incorrect type (expected str, got {got})"


def test_a_days_summation_tests_the_initial_cash_as_calc_df_result_total_does(market, monkeypatch):
    results, positions = market.day([(A, 1)], DAYS[0], init_cash=100_000)
    monkeypatch.setattr(portfolio, "calc_init_cash_from_df_result", lambda df_result: None)
    with pytest.raises(TypeError) as summed_by_the_day:
        market.day([(A, 1)], DAYS[1], results, positions)
    with pytest.raises(TypeError) as summed_by_the_function:
        portfolio.calc_df_result_total({A: results[A]}, None)
    assert str(summed_by_the_day.value) == str(summed_by_the_function.value) == (
        "Argument 'init_cash' has incorrect type (expected int, got NoneType)")


# ---------------------------------------------------------------- runs over a period


def test_order_table_run(market, monkeypatch):
    days = []
    day = portfolio.backtest_update_stock_port_daily
    monkeypatch.setattr(portfolio, "backtest_update_stock_port_daily",
                        lambda **kwargs: days.append(kwargs) or day(**kwargs))
    table = pd.DataFrame({"DATE": ["20230103", "20230103", "20230105", "20230110"], "SYMBOL": [A, C, A, "999999"],
                          "ORDER": [10, 1, -4, 7]})
    before = table.copy()
    results, positions, logger = market.port_run(table, "20230102", "20230108", init_cash=1_000_000, close_on_end=1,
                                            return_position=True, return_logger=True)
    # every calendar day runs, the order-less ones too; the 10th lies after the period
    assert [(f"{call['date']:%Y-%m-%d}", call["symbols_and_orders"], call["trade_close"]) for call in days] == [
        ("2023-01-02", [], False), ("2023-01-03", [(A, 10), (C, 1)], False), ("2023-01-04", [], False),
        ("2023-01-05", [(A, -4)], False), ("2023-01-06", [], True)]
    assert len(results["TOTAL"]) == 5 and results["TOTAL"]["POSITION"].iloc[-1] == 0
    assert list(results) == [A, C, "TOTAL"] and list(positions) == [A, C] and logger is market.journal
    pd.testing.assert_frame_equal(table, before)


# A liquidating day sells every holding: A, B and C bought on the 3rd, then the 4th and the 5th (run, or left
# without orders in a function's run), and the 6th, on which B is halted, liquidates in each form, with these
# orders of its own.
LAST_DAY_ORDERS = {
    "no order": [],
    "one stock ordered": [(A, 5)],  # whatever the quantity: the whole holding
    "only an unknown code ordered": [("999999", 1)],  # no order left once the day drops the unknown code
}


def liquidated_by_the_day_function(market, last_day):
    tables = market.day([(A, 10), (B, 2), (C, 1)], "2023-01-03", init_cash=1_000_000)
    for day in ("2023-01-04", "2023-01-05"):
        tables = market.day([], day, *tables)
    return market.day(last_day, "2023-01-06", *tables, trade_close=True)


def liquidated_by_an_order_table(market, last_day):
    table = pd.DataFrame([("20230103", code, quantity) for code, quantity in [(A, 10), (B, 2), (C, 1)]]
                         + [("20230106", code, quantity) for code, quantity in last_day],
                         columns=["DATE", "SYMBOL", "ORDER"])
    return market.port_run(table, "20230103", "20230106", init_cash=1_000_000, close_on_end=True,
                           return_position=True)


def liquidated_by_an_order_function(quiet):
    """The 4th and the 5th answered with `quiet`: None leaves them not run, a zero order runs them."""
    def run(market, last_day):
        def order(date, dict_df_result, dict_df_position, logger):
            return {D(2023, 1, 3): [(A, 10), (B, 2), (C, 1)], D(2023, 1, 6): last_day}.get(date, quiet)
        return market.port_run(order, "20230103", "20230106", init_cash=1_000_000, close_on_end=True,
                               return_position=True)
    run.__name__ = f"liquidated_by_an_order_function_answering_{quiet}"
    return run


NOT_TRADED = "주문일에 거래되지 않은 주식 종목 단축코드: 000660"


def not_trading_day_reports(journal):
    return [entry for entry in journal.reports()
            if entry[1] == "TulvanNotTradingDay" or "<TulvanNotTradingDay>" in entry[-1]]


@pytest.mark.parametrize("form", [liquidated_by_the_day_function, liquidated_by_an_order_table,
                                  liquidated_by_an_order_function([(A, 0)]), liquidated_by_an_order_function(None)],
                         ids=lambda form: form.__name__)
@pytest.mark.parametrize("last_day", LAST_DAY_ORDERS.values(), ids=LAST_DAY_ORDERS)
def test_a_liquidating_day_sells_every_holding_but_a_halted_one(market, form, last_day):
    results, positions = form(market, last_day)
    # A and C sold out on the 6th, ordered or not; B, halted that day, has no price to sell at: reported, it stays
    # held, carried at its last close (a function's run carries the days it did not run before it liquidates)
    assert {code: rows(results[code].tail(1), ["QTY", "POSITION"]) for code in (A, B, C)} == {
        A: [(-10, 0)], B: [(0, 2)], C: [(-1, 0)]}
    assert results[B]["PRICE"].iloc[-1] == 31_500 and positions[B]["QTY"].sum() == 2
    assert results["TOTAL"]["POSITION"].iloc[-1] == 2
    assert not_trading_day_reports(market.journal) == [
        ("warn", "TulvanNotTradingDay", NOT_TRADED), ("warning", f"[2023-01-06] <TulvanNotTradingDay> {NOT_TRADED}")]
    # the same tables in every form
    market.journal.entries.clear()
    expected = liquidated_by_an_order_table(market, last_day)
    for got, expected_dictionary in zip((results, positions), expected):
        assert list(got) == list(expected_dictionary)
        for code, table in expected_dictionary.items():
            pd.testing.assert_frame_equal(got[code], table)


@pytest.mark.parametrize("last_day", LAST_DAY_ORDERS.values(), ids=LAST_DAY_ORDERS)
def test_a_holding_halted_on_the_liquidating_day_sells_on_the_last_day_its_update_fills(market, last_day):
    # B's table ends on the 3rd: its update to the 6th fills the 4th and the 5th, and sells on the 5th
    tables = market.day([(A, 10), (B, 2), (C, 1)], "2023-01-03", init_cash=1_000_000)
    results, _ = market.day(last_day, "2023-01-06", *tables, trade_close=True)
    assert rows(results[B], ["DATE", "QTY", "POSITION"]) == [
        (pd.Timestamp("2023-01-03"), 2, 2), (pd.Timestamp("2023-01-04"), 0, 2), (pd.Timestamp("2023-01-05"), -2, 0),
        (pd.Timestamp("2023-01-06"), 0, 0)]
    assert not_trading_day_reports(market.journal) == []


@pytest.mark.parametrize(
    "module, name",
    [
        (portfolio, "EMPTY_DF_POSITION"),  # the run's own module
        # the single-stock module, whose updates the run makes itself: portfolio holds a `dt` of its own
        (refem, "dt"),
        (refem, "ticksize"),
    ],
)
def test_a_name_gone_from_the_module_a_run_reads_it_from_is_pythons_name_error(market, monkeypatch, module, name):
    monkeypatch.delattr(module, name)
    table = pd.DataFrame({"DATE": ["20230103"], "SYMBOL": [A], "ORDER": [10]})
    with pytest.raises(NameError) as raised:
        market.port_run(table, "20230102", "20230104", init_cash=1_000_000, slippage_tick=1)
    assert str(raised.value) == f"name '{name}' is not defined"


@pytest.mark.parametrize(
    "table, text",
    [
        (pd.DataFrame({"SYMBOL": [A], "ORDER": [1]}), "날짜 열 'DATE' 없음"),
        (pd.DataFrame({"DATE": ["20230102"], "ORDER": [1]}), "종목코드 열 'SYMBOL' 없음"),
        (pd.DataFrame({"DATE": ["20230102"], "SYMBOL": [A]}), "수문수량 열 'ORDER' 없음"),
        (pd.DataFrame({"DATE": ["20230102"], "SYMBOL": [A], "ORDER": [1.0]}), "주문수량 열 형식이 정수가 아님"),
        (pd.DataFrame({"DATE": ["2023-13-02"], "SYMBOL": [A], "ORDER": [1]}),
         "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"),
        (pd.DataFrame({"DATE": ["20230102", "20230107"], "SYMBOL": [A, A], "ORDER": [1, 1]}), "주말인 날짜가 존재"),
        ("orders", "order 인수는 데이터프레임이나 함수이어야 함"),
    ],
)
def test_order_table_errors(market, table, text):
    with pytest.raises(ValueError) as raised:
        market.port_run(table, "20230102", "20230103")
    assert str(raised.value) == text
    assert market.prices.requests == []


def test_order_function_run(market):
    asked = []

    def order(date, dict_df_result, dict_df_position, logger, extra="kept"):
        asked.append((date, extra))
        if date == D(2023, 1, 3):
            return [(A, 10), ("999999", 1)]
        if date == D(2023, 1, 4):
            dict_df_position["NOTE"] = "kept"  # the run's own dictionaries: the run carries it on
            return [("999999", 2)]
        return None

    results, positions = market.port_run(order, "20230102", "20230108", init_cash=1_000_000, close_on_end=True,
                                    return_position=True)
    assert [date for date, _ in asked] == [D(2023, 1, d) for d in (2, 3, 4, 5, 6)]
    assert all(type(date) is datetime.date and extra == "kept" for date, extra in asked)
    assert market.journal.lines("info")[0] == "종료일 수정: 2023-01-08 -> 2023-01-06"
    assert market.journal.reports()[::2] == [
        ("warn", "TulvanInvalidSymbol", "존재하지 않는 주식 종목 단축코드: 999999")] * 2
    assert market.journal.reports()[1::2] == [
        ("warning", "[2023-01-03] <TulvanInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999"),
        ("warning", "[2023-01-04] <TulvanInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999")]
    # the 3rd and the last day ran (the update filled in the 4th and 5th); the last sold out
    assert results[A]["QTY"].tolist() == [10, 0, 0, -10]
    assert list(results) == [A, "TOTAL"] and positions["NOTE"] == "kept"


# 277810 split 1:5 on the 13th: its actual close five times the adjusted one before, the same from then on
SPLIT_DAYS = pd.bdate_range("2024-05-06", periods=8)
SPLIT_ON = SPLIT_DAYS[5]
SPLIT = "277810"


def restate_by_replacing(positions, code=SPLIT):
    positions[code] = portfolio.handle_stock_split(5, positions[code])


def restate_in_place(positions, code=SPLIT):
    lots = positions[code]
    lots["QTY"] *= 5
    lots["TRADE_PRICE"] //= 5


@pytest.mark.parametrize("restate", [restate_by_replacing, restate_in_place])
@pytest.mark.parametrize("use_notadj", [True, False], ids=["actual prices", "adjusted prices"])
@pytest.mark.parametrize("on_split_day", [None, [(A, 1)]], ids=["split day quiet", "another stock ordered"])
def test_a_restated_holding_counts_from_the_day_it_is_restated(market_doubles, restate, use_notadj, on_split_day):
    market_doubles.serve({
        A: [(day.strftime("%Y-%m-%d"), 70_000, 2) for day in SPLIT_DAYS],
        SPLIT: [(day.strftime("%Y-%m-%d"), 2_000 + 10 * i, 2, (2_000 + 10 * i) * (5 if day < SPLIT_ON else 1))
                for i, day in enumerate(SPLIT_DAYS)]})

    def run(quiet):
        # bought on the first day, restated on the split day; each other day answered with `quiet`
        def order(date, dict_df_result, dict_df_position, logger):
            if date == SPLIT_DAYS[0].date():
                return [(SPLIT, 41)]
            if date == SPLIT_ON.date():
                restate(dict_df_position)
                return on_split_day
            return quiet
        return market_doubles.port_run(order, SPLIT_DAYS[0], SPLIT_DAYS[-1], init_cash=10**7, use_notadj=use_notadj)

    results = run(None)
    # each row holds what the stock held that day: 41 shares to the 10th, the quiet days before the split
    # brought up with the lots the function was handed, and 205 from the split on
    assert list(results[SPLIT]["POSITION"]) == [41] * 5 + [205] * 3
    # as the run that runs every day, with a zero order on each quiet day
    every_day_run = run([(SPLIT, 0)])
    for key in (SPLIT, "TOTAL"):
        pd.testing.assert_frame_equal(results[key], every_day_run[key])


# 000660 halted on the 5th and the 6th, then split 1:5 from the 9th (its actual close five times the adjusted
# one before); 035720 trades every day, and 005930 gives the calendar
HALT_DAYS = pd.bdate_range("2023-01-02", "2023-01-11")
HALTED, OTHER = "000660", "035720"
HALT_SPLIT_ON = D(2023, 1, 9)


def halted_then_split(market_doubles):
    closes = {day: 10_000 + 100 * i for i, day in enumerate(HALT_DAYS)}
    return market_doubles.serve({
        A: [(f"{day:%Y-%m-%d}", 60_000, 2) for day in HALT_DAYS],
        HALTED: [(f"{day:%Y-%m-%d}", closes[day], 2, closes[day] * (5 if day.date() < HALT_SPLIT_ON else 1))
                 for day in HALT_DAYS if day.day not in (5, 6)],
        OTHER: [(f"{day:%Y-%m-%d}", 50_000 + 500 * i, 2) for i, day in enumerate(HALT_DAYS)]})


def restating_run(market, restate, quiet, use_notadj, on_quiet_day=None, on_the_5th=None):
    """Both stocks bought on the 2nd, 000660 restated on the 9th, 5 of 035720 sold on the 10th (and `on_the_5th`
    ordered then); each other day answered with `quiet`, after `on_quiet_day(date, dict_df_result,
    dict_df_position)`."""
    def order(date, dict_df_result, dict_df_position, logger):
        if on_quiet_day:
            on_quiet_day(date, dict_df_result, dict_df_position)
        if date == D(2023, 1, 2):
            return [(HALTED, 10), (OTHER, 10)]
        if date == D(2023, 1, 5) and on_the_5th:
            return on_the_5th
        if date == HALT_SPLIT_ON and restate:
            restate(dict_df_position, HALTED)
        if date == D(2023, 1, 10):
            return [(OTHER, -5)]
        return quiet
    return market.port_run(order, HALT_DAYS[0], HALT_DAYS[-1], init_cash=10**7, use_notadj=use_notadj)


def assert_same_results(got, expected):
    assert sorted(got) == sorted(expected)
    for key in expected:
        pd.testing.assert_frame_equal(got[key], expected[key])


@pytest.mark.parametrize("restate", [restate_by_replacing, restate_in_place])
@pytest.mark.parametrize("use_notadj", [True, False], ids=["actual prices", "adjusted prices"])
# a day that runs in the halt (035720 bought on the 5th) carries 000660 to it: its last row then has no close
@pytest.mark.parametrize("on_the_5th", [None, [(OTHER, 1)]], ids=["halt quiet", "a day runs in the halt"])
def test_a_restated_holding_keeps_its_lots_over_the_days_it_was_halted(market_doubles, restate, use_notadj,
                                                                       on_the_5th):
    market = halted_then_split(market_doubles)
    results = restating_run(market, restate, None, use_notadj, on_the_5th=on_the_5th)
    # the halted 5th and 6th hold the 10 shares of then, at the close before the halt (51,000 actual, 10,200
    # adjusted), not the 50 of the split
    held = results[HALTED].set_index("DATE")
    assert list(held["POSITION"]) == [10] * 5 + [50] * 3
    before_halt = 51_000 if use_notadj else 10_200
    for day in ("2023-01-05", "2023-01-06"):
        assert held.loc[day, ["PRICE", "STOCK_VALUE"]].tolist() == [before_halt, 10 * before_halt]
    # as the run that runs every day, with a zero order on each quiet day
    assert_same_results(results, restating_run(market, restate, [(HALTED, 0)], use_notadj, on_the_5th=on_the_5th))


def taken_out_and_put_back():
    # its result table taken out of the dictionary on the 5th (its lots staying), and put back on the 9th
    kept = []

    def on_quiet_day(date, dict_df_result, dict_df_position):
        if date == D(2023, 1, 5):
            kept.append(dict_df_result.pop(HALTED))
        if date == HALT_SPLIT_ON:
            dict_df_result[HALTED] = kept.pop()
    return on_quiet_day


def shift_row_labels(date, dict_df_result, dict_df_position):
    # the same lots under other row labels
    if date == D(2023, 1, 5):
        lots = dict_df_position[HALTED].copy()
        lots.index += 1
        dict_df_position[HALTED] = lots


def test_a_holding_put_back_with_its_lots_restated_is_brought_up(market_doubles):
    market = halted_then_split(market_doubles)
    expected = restating_run(market, restate_by_replacing, None, True)
    got = restating_run(market, restate_by_replacing, None, True, on_quiet_day=taken_out_and_put_back())
    assert_same_results(got, expected)


def test_the_same_lots_under_other_row_labels_are_not_a_restatement(market_doubles):
    market = halted_then_split(market_doubles)
    market.note_requests = True
    expected = restating_run(market, None, None, False)
    expected_journal = list(market.journal.entries)
    market.journal.entries.clear()
    got = restating_run(market, None, None, False, on_quiet_day=shift_row_labels)
    # no early update: the same requests and lines, in the same order, and the same tables
    assert market.journal.entries == expected_journal
    assert_same_results(got, expected)


def relabelled(lots):
    lots = lots.copy()
    lots.index += 10
    return lots


# the position table an order function puts back in place of the one it was handed
PUT_BACK = {"the run's own": lambda lots: lots, "relabelled": relabelled,
            "rebuilt": lambda lots: pd.DataFrame(lots.to_dict("records"))}
# the rows it then drops in place, by label
DROPPED = {"newest": lambda lots: lots.index[-1:], "oldest": lambda lots: lots.index[:1],
           "every lot": lambda lots: lots.index}


@pytest.fixture
def trading_market(market_doubles):
    """005930 and 000660 trading every day of DAYS."""
    return market_doubles.serve({A: [(day, 60_000, 2) for day in DAYS],
                                 B: [(day, 10_000 + 100 * i, 2) for i, day in enumerate(DAYS)]})


def edited_lots_run(market, put_back, dropped, quiet=None):
    """000660 bought on the 2nd and the 3rd; its position table put back on the 4th, a day that runs (005930 is
    bought), and lots dropped from that table in place on the next day asked, the 5th; each other day answered
    with `quiet`."""
    def order(date, dict_df_result, dict_df_position, logger):
        if date == D(2023, 1, 4):
            dict_df_position[B] = PUT_BACK[put_back](dict_df_position[B])
        if date == D(2023, 1, 5):
            lots = dict_df_position[B]
            lots.drop(index=DROPPED[dropped](lots), inplace=True)
        return {D(2023, 1, 2): [(B, 3)], D(2023, 1, 3): [(B, 2)], D(2023, 1, 4): [(A, 1)]}.get(date, quiet)
    return market.port_run(order, DAYS[0], DAYS[-1], init_cash=10**6, return_position=True)


@pytest.mark.parametrize("dropped, kept", [("newest", [("2023-01-02", 3)]), ("oldest", [("2023-01-03", 2)]),
                                           ("every lot", [])])
@pytest.mark.parametrize("put_back", list(PUT_BACK))
def test_lots_dropped_in_place_from_a_table_put_back_count_from_that_day(trading_market, put_back, dropped, kept):
    results, positions = edited_lots_run(trading_market, put_back, dropped)
    # the lots kept from the 5th on
    held = sum(qty for _, qty in kept)
    assert results[B]["POSITION"].tolist() == [3, 5, 5] + [held] * 4
    assert rows(positions[B], ["DATE", "QTY"]) == [(pd.Timestamp(day), qty) for day, qty in kept]
    # as the run that runs every day (a zero order on each other day) restating the run's own table
    expected = edited_lots_run(trading_market, "the run's own", dropped, quiet=[(A, 0)])
    for got, want in zip((results, positions), expected):
        assert_same_results(got, want)


def drop_the_newest_lot(positions):
    lots = positions[B]
    lots.drop(index=lots.index[-1], inplace=True)


def split_in_two(positions):
    positions[B] = portfolio.handle_stock_split(2, positions[B])


# how 000660's 5 shares are restated, and the shares held after
RESTATEMENTS = {"newest lot dropped in place": (drop_the_newest_lot, 3), "split put in": (split_in_two, 10)}
# A holding restated on a day the function leaves without orders, which the run does not run: 000660's halted days,
# the day it is restated on (the last day, which runs whatever the answer, for comparison) and the orders given after
# the first three days, by day of January 2023. The next day that runs updates it (the last, without orders) or
# orders another stock, which carries it.
RESTATED_ON_A_QUIET_DAY = {
    "halted that day, updated on the next run day": ((6, 9), 6, {}),
    "halted that day, the day before run": ((6, 9), 6, {5: [(A, 1)]}),
    "halted that day, another stock ordered on the next run day": ((6, 9), 6, {10: [(A, 1)]}),
    "halted only after it": ((9,), 6, {}),
    "trading throughout, another stock ordered on the next run day": ((), 6, {10: [(A, 1)]}),
    "restated on the last day": ((6, 9), 10, {}),
}


# the functions a caller replaced by one calling the package's own: none (the stocks held in C++), the update
# (held as tables), the day
REPLACED = {"none": [], "the update": ["backtest_update_stock_daily"], "the day": ["backtest_update_stock_port_daily"]}


@pytest.mark.parametrize("replaced", list(REPLACED))
@pytest.mark.parametrize("use_notadj", [True, False], ids=["actual prices", "adjusted prices"])
@pytest.mark.parametrize("restatement", list(RESTATEMENTS))
@pytest.mark.parametrize("halted, restated_on, later_orders", RESTATED_ON_A_QUIET_DAY.values(),
                         ids=RESTATED_ON_A_QUIET_DAY)
def test_a_holding_restated_on_a_day_not_run_is_held_as_restated_from_that_day(market_doubles, monkeypatch, replaced,
                                                                             use_notadj, restatement, halted,
                                                                             restated_on, later_orders):
    # 000660's actual close is twice the adjusted one before the 9th
    market = market_doubles.serve({
        A: [(day, close, 2) for day, close in zip(DAYS, CLOSES[A])],
        B: [(day, close, 2, close * 2 if day < "2023-01-09" else close)
            for day, close in zip(DAYS, [29_000, 30_000, 31_000, 31_500, 31_800, 31_900, 32_000])
            if int(day[-2:]) not in halted]})
    for name in REPLACED[replaced]:
        monkeypatch.setattr(portfolio, name, functools.partial(getattr(portfolio, name)))
    restate, shares = RESTATEMENTS[restatement]
    orders = {2: [(B, 3)], 3: [(B, 2)], 4: [(A, 1)], **later_orders}

    def run(quiet):
        def order(date, dict_df_result, dict_df_position, logger):
            if date.day == restated_on:
                restate(dict_df_position)
            return orders.get(date.day, quiet)
        return market.port_run(order, DAYS[0], DAYS[-1], init_cash=10**6, use_notadj=use_notadj,
                               return_position=True)

    results, positions = run(None)
    # each day holds what the stock held then: halted days after the restatement hold the restated lots too
    held_shares = results[B].set_index(results[B]["DATE"].dt.day)["POSITION"].to_dict()
    assert held_shares == {day: 3 if day == 2 else 5 if day < restated_on else shares for day in (2, 3, 4, 5, 6, 9, 10)}
    # as the run that runs every day, with a zero order on each quiet day
    for got, expected in zip((results, positions), run([(A, 0)])):
        assert_same_results(got, expected)


@pytest.mark.parametrize("first", ["the package's own", "one by name"], ids=["held in C++", "held as tables"])
def test_an_update_rebound_during_a_run_is_called_from_then_on(market, monkeypatch, first):
    update = refem.backtest_update_stock_daily
    calls = []

    def recording(name):
        def by_name(**kwargs):
            calls.append((name, kwargs["symbol"], f"{kwargs['date']:%d}"))
            return update(**kwargs)
        return by_name

    if first == "one by name":
        monkeypatch.setattr(portfolio, "backtest_update_stock_daily", recording("first"))

    def order(date, dict_df_result, dict_df_position, logger):
        if date == D(2023, 1, 4):
            monkeypatch.setattr(portfolio, "backtest_update_stock_daily", recording("rebound"))
        return {D(2023, 1, 2): [(A, 1)], D(2023, 1, 4): [(C, 1)], D(2023, 1, 5): [(A, 1)]}.get(date)

    market.port_run(order, DAYS[0], DAYS[4], init_cash=10**6)
    assert [call for call in calls if call[0] == "rebound"] == [
        ("rebound", C, "04"), ("rebound", A, "05"), ("rebound", A, "06"), ("rebound", C, "06")]
    assert [call[2] for call in calls if call[0] == "first"] == (["02"] if first == "one by name" else [])


@pytest.mark.parametrize("answer", [([], {}), ({}, None), ("results", "positions")])
def test_a_day_called_by_name_that_answers_no_dictionaries_is_refused(market, monkeypatch, answer):
    monkeypatch.setattr(portfolio, "backtest_update_stock_port_daily", lambda **kwargs: answer)
    with pytest.raises(TypeError) as raised:
        market.port_run(answering_each({DAYS[0]: [(A, 1)]}), DAYS[0], DAYS[2])
    assert str(raised.value) == ("backtest_update_stock_port_daily 의 반환값이 (결과 dict, 포지션 dict) 가 아님: "
                                 f"({type(answer[0]).__name__}, {type(answer[1]).__name__})")


def answering_each(pairs_by_day):
    def order(date, dict_df_result, dict_df_position, logger):
        return pairs_by_day.get(date.isoformat())
    return order


def test_an_order_function_answering_nothing_runs_the_last_day(market):
    results = market.port_run(lambda date, dict_df_result, dict_df_position, logger: None, "20230102", "20230104",
                         init_cash=700)
    assert list(results) == ["TOTAL"] and len(results["TOTAL"]) == 1
    assert (results["TOTAL"]["DATE"][0], results["TOTAL"]["CASH"][0]) == (pd.Timestamp("2023-01-04"), 700)


@pytest.mark.parametrize(
    "order, text",
    [
        (lambda date, dict_df_result, dict_df_position: None, "order 함수의 인수개수가 4 미만"),
        (lambda day, dict_df_result, dict_df_position, logger: None, "order 함수의 첫번째 인수이름이 date 아님"),
        (lambda date, results, dict_df_position, logger: None, "order 함수의 두번째 인수이름이 dict_df_result 아님"),
        (lambda date, dict_df_result, df_position, logger: None, "order 함수의 세번째 인수이름이 dict_df_position 아님"),
        (lambda date, dict_df_result, dict_df_position, log: None, "order 함수의 네번째 인수이름이 logger 아님"),
    ],
)
def test_order_function_names(market, order, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        market.port_run(order, None, None)


@pytest.mark.parametrize(
    "start, end, text",
    [
        (None, "20230103", "주문정보가 함수인 경우 반드시 날짜 입력"),
        ("20230102", None, "주문정보가 함수인 경우 반드시 날짜 입력"),
        ("20230106", "20230102", "시작일이 종료일보다 나중"),
    ],
)
def test_order_function_period(market, start, end, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        market.port_run(lambda date, dict_df_result, dict_df_position, logger: None, start, end)


@pytest.mark.parametrize(
    "arguments, text",
    [(dict(init_cash=-1), "초기 현금이 음수"), (dict(trade_tax_percent=-1), "증권양도세율이 음수")],
)
def test_negative_cash_and_costs(market, arguments, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        market.port_run("not an order", **arguments)


def test_module_frame():
    assert portfolio.__all__ == ["backtest_stock_port_daily", "backtest_update_stock_port_daily"]
    names = {}
    exec("from tulvan.analysis.stock.backtest.portfolio import *", names)
    assert {name for name in names if not name.startswith("__")} == set(portfolio.__all__)
    for name in ("interpolate_df_result", "calc_df_result_total", "handle_stock_split", "backtest_update_stock_daily"):
        assert callable(getattr(portfolio, name))
    defaults = portfolio.backtest_stock_port_daily.__signature__.parameters
    assert [defaults[name].default for name in ("broker_fee_percent", "slippage_tick")] == [0.0, 0]
