"""The one-day step of a single-stock backtest: costs, lots, refusals, the row and the log."""

import datetime
import math

import numpy as np
import pandas as pd
import pytest

from backtest_doubles import Journal
from tulvan.analysis.stock.backtest import refem
from tulvan.analysis.stock.backtest.const import EMPTY_DF_POSITION, EMPTY_DF_RESULT

SYMBOL = "005930"
COSTS = dict(broker_fee_percent=0.015, exchange_fee_percent=0.0036, trade_tax_percent=0.23, slippage_tick=1)
NO_COSTS = dict(broker_fee_percent=0.0, exchange_fee_percent=0.0, trade_tax_percent=0.0, slippage_tick=0)

# the columns a day writes, after DATE and SYMBOL
NUMBERS = ["PRICE", "ORDER", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "SLIPPAGE", "CASHFLOW", "CASH", "POSITION",
           "AVG_PRICE", "HIST_VALUE", "STOCK_VALUE", "TOTAL_VALUE", "REAL_PROFIT", "UNREAL_PROFIT", "PROFIT",
           "HIGHWATERMARK", "DRAWDOWN"]


@pytest.fixture
def journal(monkeypatch):
    journal = Journal()
    monkeypatch.setattr(refem, "warnings", journal)
    # a stub tick: 10 up, 5 down, whatever the price
    monkeypatch.setattr(refem, "ticksize", lambda price, up=True: 10 if up else 5)
    return journal


def day(journal, tables, date, order, price, init_cash=1_000_000, trade_close=False, allow_loan=False, **costs):
    df_result, df_position = tables
    return refem._backtest_update_stock_daily(
        date_dt=date, symbol=SYMBOL, order=order, price=price, df_result=df_result, df_position=df_position,
        init_cash=init_cash, trade_close=trade_close, allow_loan=allow_loan, logger=journal,
        **(costs or COSTS))


def empty():
    return EMPTY_DF_RESULT.copy(), EMPTY_DF_POSITION.copy()


def lots(*rows):
    """A position table of (date, qty, trade_price, fee) lots, HIST_VALUE = qty x trade_price."""
    return pd.DataFrame({
        "DATE": pd.to_datetime([r[0] for r in rows]),
        "SYMBOL": pd.array([SYMBOL] * len(rows), dtype="string"),
        "QTY": [r[1] for r in rows],
        "TRADE_PRICE": [r[2] for r in rows],
        "HIST_VALUE": [r[1] * r[2] for r in rows],
        "FEE": [r[3] for r in rows],
        "NOT_DELETE": [True] * len(rows),
    }).astype(EMPTY_DF_POSITION.dtypes.to_dict())


D = [datetime.date(2023, 1, d) for d in range(2, 7)]


def test_four_days_row_by_row(journal):
    tables = empty()
    for date, order, price, close in [(D[0], 10, 5000, False), (D[1], 20, 5100, False), (D[2], -15, 5000, False),
                                      (D[3], 7, 5200, True)]:
        tables = day(journal, tables, date, order, price, trade_close=close)
    df_result, df_position = tables

    expected = [
        # PRICE ORDER QTY TRADE FEE TAX SLIP CASHFLOW CASH POS AVG HIST STOCK TOTAL REAL UNREAL PROFIT HWM DD
        (5000, 10, 10, 5010, 8 + 2, 0, 100, -50110, 949890, 10, 5010.0, 50100, 50000, 999890, -10, -100, -110,
         1000000, 110),
        (5100, 20, 20, 5110, 16 + 4, 0, 200, -102220, 847670, 30, 152300 / 30, 152300, 153000, 1000670, -20, 700,
         670, 1000670, 0),
        # FIFO: the first lot (10 at 5,010) goes whole, 5 of the second (at 5,110): cost 75,650
        (5000, -15, -15, 4995, 12 + 3, 173, 75, 74737, 922407, 15, 5110.0, 76650, 75000, 997407, -913, -1650,
         -2593, 1000670, 3263),
        # the liquidation ignores the order of 7
        (5200, 7, -15, 5195, 12 + 3, 180, 75, 77730, 1000137, 0, 0.0, 0, 0, 1000137, 1080, 0, 137, 1000670, 533),
    ]
    assert [tuple(row) for row in df_result[NUMBERS].itertuples(index=False)] == expected
    assert list(df_result["DATE"]) == [pd.Timestamp(d) for d in D[:4]]
    assert list(df_result["SYMBOL"]) == [SYMBOL] * 4
    assert list(df_result.index) == [0, 1, 2, 3]
    assert df_result.dtypes.equals(EMPTY_DF_RESULT.dtypes)
    assert df_position.empty and list(df_position.columns) == list(EMPTY_DF_POSITION.columns)
    assert df_position.dtypes.equals(EMPTY_DF_POSITION.dtypes)
    assert journal.entries == [
        ("info", "[2023-01-02] 종목: 005930, 주문전 보유수량:      0 주문수량:     10, 매매수량:     10, 주문후 보유수량:     10"),
        ("info", "[2023-01-03] 종목: 005930, 주문전 보유수량:     10 주문수량:     20, 매매수량:     20, 주문후 보유수량:     30"),
        ("info", "[2023-01-04] 종목: 005930, 주문전 보유수량:     30 주문수량:    -15, 매매수량:    -15, 주문후 보유수량:     15"),
        ("info", "정리 매매: 주문수량 무시하고 잔고 매도"),
        ("info", "[2023-01-05] 종목: 005930, 주문전 보유수량:     15 주문수량:      7, 매매수량:    -15, 주문후 보유수량:      0"),
    ]


def test_the_second_lot_keeps_its_rest_after_a_partial_sale(journal):
    tables = day(journal, empty(), D[0], 10, 5000)
    tables = day(journal, tables, D[1], 20, 5100)
    _, df_position = day(journal, tables, D[2], -15, 5000)
    # 20 bought at 5,110 with a fee of 20: 15 left, their value and fee scaled down
    assert df_position.drop(columns="DATE").to_dict("records") == [
        {"SYMBOL": SYMBOL, "QTY": 15, "TRADE_PRICE": 5110, "HIST_VALUE": 76650, "FEE": 15, "NOT_DELETE": True}]


@pytest.mark.parametrize(
    "order, price, percents, fee, trade_tax",
    [
        # each fee is rounded up on its own, after |amount| x percent x 0.01 in that order
        (1, 10_000, (0.07, 0.0, 0.0), 8, 0),
        (1, 30_000, (0.07, 0.0, 0.0), 21, 0),
        (1, 100_000, (0.015, 0.0036, 0.0), 15 + 4, 0),
        (1, 333, (0.015, 0.0, 0.0), 1, 0),
        (-1, 700_000, (0.0, 0.0, 0.23), 0, 1610),
        (1, 700_000, (0.0, 0.0, 0.23), 0, 0),
        (0, 700_000, (0.015, 0.0036, 0.23), 0, 0),
    ],
)
def test_fees_and_tax_are_rounded_up(journal, order, price, percents, fee, trade_tax):
    broker, exchange, tax = percents
    held = (EMPTY_DF_RESULT.copy(), lots(("2022-12-29", 1, price, 0)))
    df_result, _ = day(journal, held, D[0], order, price, broker_fee_percent=broker, exchange_fee_percent=exchange,
                       trade_tax_percent=tax, slippage_tick=0)
    assert (df_result["FEE"][0], df_result["TRADE_TAX"][0]) == (fee, trade_tax)


@pytest.mark.parametrize(
    "given, sell, left, cost, avg_price",
    [
        # one lot of 10 at 1,000 with a fee of 15, sell 3: 7 left, fee 10 (10.5 truncated)
        ([("2023-01-02", 10, 1000, 15)], -3, [(7, 1000, 7000, 10)], 3000, 1000.0),
        # 5 at 100 and 5 at 120, sell 7: the first lot goes, 3 of the second stay
        ([("2023-01-02", 5, 100, 0), ("2023-01-03", 5, 120, 0)], -7, [(3, 120, 360, 0)], 500 + 240, 120.0),
        # a sale that ends exactly on a lot boundary drops that lot too
        ([("2023-01-02", 5, 100, 0), ("2023-01-03", 5, 120, 0)], -5, [(5, 120, 600, 0)], 500, 120.0),
        ([("2023-01-02", 5, 100, 0)], -5, [], 500, 0.0),
    ],
)
def test_sales_consume_the_oldest_lots_first(journal, given, sell, left, cost, avg_price):
    df_result, df_position = day(journal, (EMPTY_DF_RESULT.copy(), lots(*given)), D[2], sell, 200, **NO_COSTS)
    assert [tuple(r) for r in df_position[["QTY", "TRADE_PRICE", "HIST_VALUE", "FEE"]].itertuples(index=False)] == left
    row = df_result.iloc[0]
    assert row["REAL_PROFIT"] == -sell * 200 - cost
    assert row["AVG_PRICE"] == avg_price


def test_a_zero_order_keeps_the_lots_and_cash(journal):
    given = lots(("2023-01-02", 10, 1000, 15), ("2023-01-03", 10, 1100, 0))
    first, _ = day(journal, empty(), D[0], 0, 900)
    df_result, df_position = day(journal, (first, given), D[1], 0, 1200)
    row = df_result.iloc[1]
    assert [row[c] for c in ["QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "SLIPPAGE", "CASHFLOW", "REAL_PROFIT"]] == [0] * 7
    assert row["CASH"] == 1_000_000 and row["POSITION"] == 20
    assert row["AVG_PRICE"] == 1050.0 and row["HIST_VALUE"] == 21000
    pd.testing.assert_frame_equal(df_position, given)


def test_the_first_high_water_mark_is_the_initial_cash(journal):
    # a first day ending above the initial cash: a negative drawdown, once
    held = (EMPTY_DF_RESULT.copy(), lots(("2022-12-29", 10, 1000, 0)))
    df_result, df_position = day(journal, held, D[0], 0, 2000, init_cash=5000)
    df_result, _ = day(journal, (df_result, df_position), D[1], 0, 1500, init_cash=999)
    assert list(df_result["TOTAL_VALUE"]) == [25000, 20000]
    assert list(df_result["HIGHWATERMARK"]) == [5000, 20000]
    assert list(df_result["DRAWDOWN"]) == [-20000, 0]
    assert list(df_result["PROFIT"]) == [20000, 15000]


@pytest.mark.parametrize(
    "given, order, allow_loan, init_cash, refusal",
    [
        ([("2023-01-02", 5, 1000, 0)], -6, False, 1_000_000,
         ("TulvanNotAllowShort", "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼")),
        ([], 100, False, 100_000, ("TulvanNotAllowLoan", "융자 금지 오류: 매매가능 현금 미보유")),
        # cash carried in below zero: even a zero order is refused
        ([], 0, False, -1, ("TulvanNotAllowLoan", "융자 금지 오류: 매매가능 현금 미보유")),
    ],
)
def test_refused_orders_are_reported_and_execute_nothing(journal, given, order, allow_loan, init_cash, refusal):
    df_result, df_position = day(journal, (EMPTY_DF_RESULT.copy(), lots(*given)), D[0], order, 5000,
                                 init_cash=init_cash, allow_loan=allow_loan)
    category, message = refusal
    assert journal.entries[:2] == [("warn", category, message), ("warning", f"[2023-01-02] <{category}> {message}")]
    assert journal.lines("info") == [journal.lines("info")[0]] and "매매수량:      0" in journal.lines("info")[0]
    row = df_result.iloc[0]
    assert (row["ORDER"], row["QTY"], row["FEE"], row["CASH"]) == (order, 0, 0, init_cash)
    assert df_position["QTY"].sum() == sum(g[1] for g in given)


def test_loans_allowed_let_cash_fall_below_zero(journal):
    df_result, _ = day(journal, empty(), D[0], 100, 5000, init_cash=100_000, allow_loan=True, **NO_COSTS)
    assert df_result["CASH"][0] == -400_000
    assert journal.lines("warn") == []


def test_a_sale_lifting_negative_cash_to_zero_goes_through(journal):
    held = (EMPTY_DF_RESULT.copy(), lots(("2022-12-29", 10, 1000, 0)))
    df_result, df_position = day(journal, held, D[0], -2, 500, init_cash=-1000, **NO_COSTS)
    assert df_result["CASH"][0] == 0 and df_result["QTY"][0] == -2 and journal.lines("warn") == []


def test_liquidation_without_a_holding_still_logs_its_line(journal):
    df_result, _ = day(journal, empty(), D[0], 5, 5000, trade_close=True)
    assert journal.lines("info")[0] == "정리 매매: 주문수량 무시하고 잔고 매도"
    assert (df_result["ORDER"][0], df_result["QTY"][0]) == (5, 0)


def test_the_position_table_comes_back_sorted_by_date(journal):
    given = lots(("2023-01-04", 1, 300, 0), ("2023-01-02", 2, 100, 0), ("2023-01-03", 3, 200, 0))
    given.index = [7, 8, 9]
    _, df_position = day(journal, (EMPTY_DF_RESULT.copy(), given), D[3], 4, 400, **NO_COSTS)
    assert list(df_position["TRADE_PRICE"]) == [100, 200, 300, 400]
    assert list(df_position.index) == [0, 1, 2, 3]
    assert str(df_position["SYMBOL"].dtype) == "string"


def test_the_tables_keep_the_column_types_they_were_given(journal):
    df_result, df_position = day(journal, empty(), D[0], 10, 5000)
    narrow = {"PRICE": "int32", "CASH": "float64"}
    df_result, _ = day(journal, (df_result.astype(narrow), df_position.astype({"QTY": "int32"})), D[1], 1, 5000)
    assert df_result.dtypes["PRICE"] == "int32" and df_result.dtypes["CASH"] == "float64"
    assert str(df_result.dtypes["SYMBOL"]) == "string"


@pytest.mark.parametrize("quantity, text", [(1500, " 1,500"), (-1500, "-1,500"), (123456789, "123,456,789")])
def test_quantities_in_the_closing_line(journal, quantity, text):
    day(journal, empty(), D[0], quantity, 1, allow_loan=True, **NO_COSTS)
    assert journal.lines("info")[0].split("주문수량: ")[1].startswith(text + ",")


def test_the_given_tables_are_not_changed(journal):
    df_result, df_position = day(journal, empty(), D[0], 10, 5000)
    before = df_result.copy(), df_position.copy()
    day(journal, (df_result, df_position), D[1], -4, 5100)
    pd.testing.assert_frame_equal(df_result, before[0])
    pd.testing.assert_frame_equal(df_position, before[1])


def test_the_tick_size_is_asked_by_direction(journal, monkeypatch):
    asked = []

    def ticksize(price, up=True):
        asked.append((price, up))
        return 50

    monkeypatch.setattr(refem, "ticksize", ticksize)
    tables = day(journal, empty(), D[0], 10, 5000, slippage_tick=2, broker_fee_percent=0.0,
                 exchange_fee_percent=0.0, trade_tax_percent=0.0)
    df_result, _ = day(journal, tables, D[1], -10, 5000, slippage_tick=2, broker_fee_percent=0.0,
                       exchange_fee_percent=0.0, trade_tax_percent=0.0)
    assert asked == [(5000, True), (5000, False)]
    assert list(df_result["TRADE_PRICE"]) == [5100, 4900] and list(df_result["SLIPPAGE"]) == [1000, 1000]


@pytest.mark.parametrize(
    "change, error, text",
    [
        (dict(broker_fee_percent=math.nan), ValueError, "cannot convert float NaN to integer"),
        (dict(trade_tax_percent=math.inf, order=-1), OverflowError, "cannot convert float infinity to integer"),
        (dict(price=2**62, order=4), OverflowError, "Python int too large to convert to C long"),
        (dict(order=2**63), OverflowError, "Python int too large to convert to C long"),
        # a fee past 64 bits, though the amount fits
        (dict(broker_fee_percent=1e300), OverflowError, "Python int too large to convert to C long"),
    ],
)
def test_numbers_past_the_tables_raise_the_hosts_errors(journal, change, error, text):
    arguments = dict(date_dt=D[0], symbol=SYMBOL, order=1, price=1000, df_result=EMPTY_DF_RESULT.copy(),
                     df_position=lots(("2022-12-29", 5, 1000, 0)), init_cash=10**18, trade_close=False,
                     allow_loan=True, logger=journal, **COSTS)
    arguments.update(change)
    with pytest.raises(error, match=text):
        refem._backtest_update_stock_daily(**arguments)


@pytest.mark.parametrize(
    "change, text",
    [
        (dict(symbol=5930), "Argument 'symbol' has incorrect type (expected str, got int)"),
        (dict(order=True), "Argument 'order' has incorrect type (expected int, got bool)"),
        (dict(order=np.int64(1)), "Argument 'order' has incorrect type (expected int, got numpy.int64)"),
        (dict(price=5000.0), "Argument 'price' has incorrect type (expected int, got float)"),
        (dict(init_cash=None), "Argument 'init_cash' has incorrect type (expected int, got NoneType)"),
        (dict(slippage_tick=1.0), "Argument 'slippage_tick' has incorrect type (expected int, got float)"),
        # the percentages are converted first, before any exact test
        (dict(symbol=1, trade_tax_percent="0.2"), "must be real number, not str"),
    ],
)
def test_argument_types(journal, change, text):
    arguments = dict(date_dt=D[0], symbol=SYMBOL, order=1, price=1000, df_result=EMPTY_DF_RESULT.copy(),
                     df_position=EMPTY_DF_POSITION.copy(), init_cash=0, trade_close=False, allow_loan=False,
                     logger=journal, **COSTS)
    arguments.update(change)
    with pytest.raises(TypeError) as raised:
        refem._backtest_update_stock_daily(**arguments)
    assert str(raised.value) == text
    assert journal.entries == []


def test_all_fourteen_arguments_are_required():
    with pytest.raises(TypeError, match=r"_backtest_update_stock_daily\(\) takes exactly 14 positional arguments \(13 given\)"):
        refem._backtest_update_stock_daily(*range(13))
