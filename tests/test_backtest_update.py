"""backtest_update_stock_daily: a single-stock run advanced to a date."""

import datetime
import logging

import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import refem

SYMBOL = "005930"
D = datetime.date
# Mon 2 .. Wed 11 January 2023, with price-limit closes on the 6th (1), 9th (8), 10th (6) and 11th (4)
ROWS = [("2023-01-02", 5000, 2, 5010), ("2023-01-03", 5100, 2, 5110), ("2023-01-04", 5200, 2, 5210),
        ("2023-01-05", 5000, 5, 5010), ("2023-01-06", 6500, 1, 6510), ("2023-01-09", 4550, 8, 4560),
        ("2023-01-10", 4600, 6, 4610), ("2023-01-11", 4700, 4, 4710)]


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({SYMBOL: ROWS}, codes={SYMBOL, "000660"})


def test_refusals_over_a_run_of_updates(market):
    calls = [(10, "2023-01-02"), (-20, "2023-01-04"), (100, "2023-01-05"), (1, "2023-01-06"), (-1, "2023-01-09"),
             (-5, "2023-01-10"), (3, "2023-01-11")]
    df_result, df_position = market.update(SYMBOL, *calls[0], init_cash=100_000)
    for order, date in calls[1:]:
        given = df_result.copy(), df_position.copy()
        df_result_next, df_position_next = market.update(SYMBOL, order, date, df_result, df_position)
        pd.testing.assert_frame_equal(df_result, given[0])
        pd.testing.assert_frame_equal(df_position, given[1])
        df_result, df_position = df_result_next, df_position_next

    columns = ["PRICE", "ORDER", "QTY", "CASH", "POSITION", "AVG_PRICE", "TOTAL_VALUE", "REAL_PROFIT", "PROFIT",
               "HIGHWATERMARK"]
    assert [tuple(row) for row in df_result[columns].itertuples(index=False)] == [
        (5000, 10, 10, 50_000, 10, 5000.0, 100_000, 0, 0, 100_000),
        (5100, 0, 0, 50_000, 10, 5000.0, 101_000, 0, 1_000, 101_000),
        # a sell of 20 against a holding of 10
        (5200, -20, 0, 50_000, 10, 5000.0, 102_000, 0, 2_000, 102_000),
        # a buy of 500,000 with 50,000 in cash
        (5000, 100, 0, 50_000, 10, 5000.0, 100_000, 0, 0, 102_000),
        # refused at the price limits: recorded with order 0
        (6500, 0, 0, 50_000, 10, 5000.0, 115_000, 0, 15_000, 115_000),
        (4550, 0, 0, 50_000, 10, 5000.0, 95_500, 0, -4_500, 115_000),
        # a sell on an upper-limit close and a buy on a lower-limit close go through
        (4600, -5, -5, 73_000, 5, 5000.0, 96_000, -2_000, -4_000, 115_000),
        (4700, 3, 3, 58_900, 8, 4887.5, 96_500, 0, -3_500, 115_000),
    ]
    assert list(df_result["DATE"]) == list(pd.to_datetime([row[0] for row in ROWS]))
    assert market.journal.reports() == [
        ("warn", "TulvanNotAllowShort", "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"),
        ("warning", "[2023-01-04] <TulvanNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"),
        ("warn", "TulvanNotAllowLoan", "융자 금지 오류: 매매가능 현금 미보유"),
        ("warning", "[2023-01-05] <TulvanNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유"),
        ("warn", "TulvanUpperLimit", "상한가 주식 종목 단축코드: 005930"),
        ("warning", "[2023-01-06] <TulvanUpperLimit> 상한가 주식 종목 단축코드: 005930"),
        ("warn", "TulvanLowerLimit", "하한가 주식 종목 단축코드: 005930"),
        ("warning", "[2023-01-09] <TulvanLowerLimit> 하한가 주식 종목 단축코드: 005930"),
    ]
    # a refused day still gets its closing line, after the report
    lines = market.journal.lines()
    refused = lines.index("[2023-01-06] <TulvanUpperLimit> 상한가 주식 종목 단축코드: 005930")
    assert lines[refused + 1] == (
        "[2023-01-06] 종목: 005930, 주문전 보유수량:     10 주문수량:      0, 매매수량:      0, 주문후 보유수량:     10")
    assert len(market.journal.lines("info")) == 8
    # one price request per call, from the latest simulated day to the target
    assert market.prices.requests == [
        (SYMBOL, D(2023, 1, 2), D(2023, 1, 2)), (SYMBOL, D(2023, 1, 2), D(2023, 1, 4)),
        (SYMBOL, D(2023, 1, 4), D(2023, 1, 5)), (SYMBOL, D(2023, 1, 5), D(2023, 1, 6)),
        (SYMBOL, D(2023, 1, 6), D(2023, 1, 9)), (SYMBOL, D(2023, 1, 9), D(2023, 1, 10)),
        (SYMBOL, D(2023, 1, 10), D(2023, 1, 11))]
    assert market.symbol_lists == 7
    assert list(df_position["QTY"]) == [5, 3] and list(df_position.index) == [0, 1]


def test_an_update_without_a_date_is_the_exchanges_day(market, host_clock):
    host_clock("2023-01-02T20:16:00Z", "UTC")  # 05:16 on the 3rd in Seoul, the 2nd on the host
    df_result, _ = market.update(SYMBOL, 1, init_cash=100_000)
    assert list(df_result["DATE"]) == [pd.Timestamp("2023-01-03")]
    assert market.prices.requests == [(SYMBOL, D(2023, 1, 3), D(2023, 1, 3))]


def test_days_up_to_a_holiday_are_filled_with_no_order(market):
    df_result, df_position = market.update(SYMBOL, 10, "2023-01-02", init_cash=100_000)
    market.journal.entries.clear()
    # the 7th is a Saturday: the 3rd to the 6th are filled in, the order applies on none of them and is reported
    # with its day before the first of them
    df_result, df_position = market.update(SYMBOL, -5, "2023-01-07", df_result, df_position, trade_close=True)
    assert list(df_result["ORDER"]) == [10, 0, 0, 0, 0]
    assert list(df_result["QTY"]) == [10, 0, 0, 0, -10]
    assert market.journal.entries[:2] == [
        ("warn", "TulvanNotTradingDay", "주문일에 거래되지 않은 주식 종목 단축코드: 005930"),
        ("warning", "[2023-01-07] <TulvanNotTradingDay> 주문일에 거래되지 않은 주식 종목 단축코드: 005930")]
    assert len(market.journal.reports()) == 2
    assert market.journal.lines("info")[-2] == "정리 매매: 주문수량 무시하고 잔고 매도"


def test_the_order_and_the_liquidation_fall_on_the_target_day(market):
    df_result, df_position = market.update(SYMBOL, 10, "2023-01-02", init_cash=100_000)
    df_result, _ = market.update(SYMBOL, 4, "2023-01-05", df_result, df_position, trade_close=True)
    assert list(df_result["ORDER"]) == [10, 0, 0, 4]
    assert list(df_result["QTY"]) == [10, 0, 0, -10]


def test_a_limit_refusal_comes_before_the_liquidation(market):
    df_result, df_position = market.update(SYMBOL, 10, "2023-01-02", init_cash=100_000)
    df_result, _ = market.update(SYMBOL, 1, "2023-01-06", df_result, df_position, trade_close=True)
    assert market.journal.reports()[0] == ("warn", "TulvanUpperLimit", "상한가 주식 종목 단축코드: 005930")
    assert (df_result["ORDER"].iloc[-1], df_result["QTY"].iloc[-1]) == (0, -10)


def test_actual_closes_with_use_notadj(market):
    df_result, df_position = market.update(SYMBOL, 1, "2023-01-02", init_cash=100_000, use_notadj=True)
    df_result, _ = market.update(SYMBOL, 0, "2023-01-04", df_result, df_position, use_notadj=True)
    assert list(df_result["PRICE"]) == [5010, 5110, 5210]


def test_the_latest_date_counts_whatever_the_row_order(market):
    df_result, df_position = market.update(SYMBOL, 1, "2023-01-02", init_cash=100_000)
    df_result, df_position = market.update(SYMBOL, 0, "2023-01-03", df_result, df_position)
    shuffled = df_result.iloc[::-1]
    with pytest.raises(ValueError, match="^date 값이 과거임\n"):
        market.update(SYMBOL, 0, "2023-01-03", shuffled, df_position)
    df_result, _ = market.update(SYMBOL, 0, "2023-01-04", shuffled, df_position)
    assert list(df_result["DATE"].dt.day) == [3, 2, 4]


def test_the_initial_cash_comes_from_the_table(market, monkeypatch):
    df_result, df_position = market.update(SYMBOL, 1, "2023-01-02", init_cash=100_000)
    df_result, _ = market.update(SYMBOL, 0, "2023-01-03", df_result, df_position, init_cash=7)
    assert df_result["CASH"].iloc[-1] == 95_000
    monkeypatch.setattr(refem, "calc_init_cash_from_df_result", lambda df: 100_000.0)
    with pytest.raises(TypeError, match="^Expected int, got float$"):
        market.update(SYMBOL, 0, "2023-01-04", df_result, df_position)


@pytest.mark.parametrize(
    "date, text, notes",
    [
        # a day the table holds, or one before its last: the note names both days
        ("2023-01-03", "date 값이 과거임", [f"{SYMBOL}, 2023-01-03: df_result 의 마지막 날짜 2023-01-06"]),
        ("2023-01-02", "date 값이 과거임", [f"{SYMBOL}, 2023-01-02: df_result 의 마지막 날짜 2023-01-03"]),
        # no trading day after the 6th up to the Saturday
        ("2023-01-07", "해당 날짜의 주식 가격이 존재하지 않음", None),
    ],
)
def test_dates_without_days_to_simulate(market, date, text, notes):
    df_result, df_position = market.update(SYMBOL, 1, "2023-01-03", init_cash=100_000)
    df_result, df_position = market.update(SYMBOL, 0, "2023-01-06", df_result, df_position)
    if date == "2023-01-02":
        df_result = df_result.iloc[:1]
    with pytest.raises(ValueError) as raised:
        market.update(SYMBOL, 0, date, df_result, df_position)
    assert str(raised.value) == text
    assert getattr(raised.value, "__notes__", None) == notes


def test_a_start_on_a_day_without_trading_fails_in_the_data_layer(market):
    with pytest.raises(ValueError) as raised:
        market.update(SYMBOL, 1, "2023-01-07")
    assert str(raised.value) == "데이터 없음"
    assert raised.value.__notes__ == [f"daily_stock: {SYMBOL}, 2023-01-07 ~ 2023-01-07"]


def test_a_past_date_is_refused_before_the_code_is_looked_up(market):
    df_result, df_position = market.update(SYMBOL, 1, "2023-01-03")
    with pytest.raises(ValueError, match="^date 값이 과거임\n"):
        market.update("999999", 1, "2023-01-03", df_result, df_position)
    assert market.symbol_lists == 1


def test_an_unknown_code_is_reported_with_the_target_date(market):
    result, position = market.update("999999", 5, "2023-01-04")
    assert result.empty and list(result.columns) == list(refem.EMPTY_DF_RESULT.columns) and position is None
    assert market.journal.reports() == [
        ("warn", "TulvanInvalidSymbol", "존재하지 않는 주식 종목 단축코드: 999999"),
        ("warning", "[2023-01-04] <TulvanInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999"),
    ]
    assert market.prices.requests == []

    df_result, df_position = market.update(SYMBOL, 1, "2023-01-02")
    result, position, logger = market.update("999999", 5, "2023-01-04", df_result, df_position, return_logger=True)
    pd.testing.assert_frame_equal(result, df_result)
    pd.testing.assert_frame_equal(position, df_position)
    assert result is not df_result and position is not df_position and logger is market.journal


def test_the_logger_comes_from_get_logger_when_none_is_given(market, monkeypatch):
    asked = []

    def get_logger(*args):
        asked.append(args)
        return market.journal

    monkeypatch.setattr(refem, "get_logger", get_logger)
    *_, logger = refem.backtest_update_stock_daily(SYMBOL, 1, "2023-01-02", logname="run", logpath=None,
                                                   loglevel=logging.DEBUG, return_logger=1)
    assert asked == [("run", None, logging.DEBUG)] and logger is market.journal
    refem.backtest_update_stock_daily(SYMBOL, 1, "2023-01-02", logger=market.journal)
    assert len(asked) == 1


def test_the_defaults_are_consts_values_as_floats():
    signature = refem.backtest_update_stock_daily.__signature__
    defaults = [signature.parameters[name].default
                for name in ("broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick")]
    assert defaults == [0.0, 0.0, 0.0, 0] and [type(d) for d in defaults] == [float, float, float, int]


@pytest.mark.parametrize(
    "arguments, text",
    [
        (dict(symbol=5930), "Argument 'symbol' has incorrect type (expected str, got int)"),
        (dict(order=True), "Argument 'order' has incorrect type (expected int, got bool)"),
        (dict(order=1.0), "Argument 'order' has incorrect type (expected int, got float)"),
        (dict(init_cash=None), "Argument 'init_cash' has incorrect type (expected int, got NoneType)"),
        (dict(slippage_tick=False), "Argument 'slippage_tick' has incorrect type (expected int, got bool)"),
        (dict(logname=1), "Argument 'logname' has incorrect type (expected str, got int)"),
        (dict(logpath=b"x"), "Argument 'logpath' has incorrect type (expected str, got bytes)"),
        (dict(loglevel="INFO"), "Argument 'loglevel' has incorrect type (expected int, got str)"),
        # the percentages are converted first
        (dict(symbol=1, broker_fee_percent=None), "must be real number, not NoneType"),
    ],
)
def test_argument_types(market, arguments, text):
    arguments = {"symbol": SYMBOL, "date": "2023-01-02", **arguments}
    with pytest.raises(TypeError) as raised:
        market.update(**arguments)
    assert str(raised.value) == text
    assert market.symbol_lists == 0


def test_module_frame():
    assert refem.__all__ == ["backtest_stock_daily", "backtest_update_stock_daily", "backtest_plot_stock_daily",
                             "backtest_stats_stock_daily"]
    assert refem.handle_stock_split.__name__ == "handle_stock_split"
    names = {}
    exec("from tulvan.analysis.stock.backtest.refem import *", names)
    assert "handle_stock_split" not in names and "backtest_update_stock_daily" in names
