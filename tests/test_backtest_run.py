"""backtest_stock_daily: whole-period runs of one stock from an order table or an order function."""

import datetime

import numpy as np
import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import refem

SYMBOL = "005930"
D = datetime.date
# Mon 2 .. Fri 13 January 2023; the 9th is a weekday holiday
ROWS = [("2023-01-02", 1000, 2), ("2023-01-03", 1100, 2), ("2023-01-04", 1200, 2), ("2023-01-05", 1300, 2),
        ("2023-01-06", 1250, 2), ("2023-01-10", 1400, 2), ("2023-01-11", 1500, 2), ("2023-01-12", 1450, 2),
        ("2023-01-13", 1600, 2)]


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({SYMBOL: ROWS})


def orders(*rows):
    return pd.DataFrame({"DATE": [row[0] for row in rows], "ORDER": [row[1] for row in rows]})


def test_order_table_run_row_by_row(market):
    table = orders(("20230103", 10), ("20230106", -4), ("20230111", 0), ("20230112", 3))
    before = table.copy()
    df_result, df_position = market.run(SYMBOL, table, None, "20230113", init_cash=100_000, close_on_end=True,
                                        trade_tax_percent=0.2, return_position=True)
    columns = ["PRICE", "ORDER", "QTY", "TRADE_TAX", "CASH", "POSITION", "TOTAL_VALUE", "REAL_PROFIT", "PROFIT"]
    assert [tuple(row) for row in df_result[columns].itertuples(index=False)] == [
        (1100, 10, 10, 0, 89_000, 10, 100_000, 0, 0),
        (1200, 0, 0, 0, 89_000, 10, 101_000, 0, 1_000),
        (1300, 0, 0, 0, 89_000, 10, 102_000, 0, 2_000),
        # 4 sold at 1,250: tax 10, the cost 4 x 1,100
        (1250, -4, -4, 10, 93_990, 6, 101_490, 590, 1_490),
        (1400, 0, 0, 0, 93_990, 6, 102_390, 0, 2_390),
        (1500, 0, 0, 0, 93_990, 6, 102_990, 0, 2_990),
        (1450, 3, 3, 0, 89_640, 9, 102_690, 0, 2_690),
        # the liquidation: 6 at 1,100 and 3 at 1,450 go, tax 29 on 14,400
        (1600, 0, -9, 29, 104_011, 0, 104_011, 14_371 - 6_600 - 4_350, 4_011),
    ]
    assert list(df_result["DATE"].dt.day) == [3, 4, 5, 6, 10, 11, 12, 13]
    assert df_position.empty
    # the calendar of the period, then one request per run day: the first, each order, the last
    assert market.prices.requests == [
        (SYMBOL, "20230103", "20230113"),
        (SYMBOL, D(2023, 1, 3), D(2023, 1, 3)), (SYMBOL, D(2023, 1, 3), D(2023, 1, 6)),
        (SYMBOL, D(2023, 1, 6), D(2023, 1, 12)), (SYMBOL, D(2023, 1, 12), D(2023, 1, 13))]
    assert market.symbol_lists == 5
    pd.testing.assert_frame_equal(table, before)


def test_zero_orders_still_cover_the_period(market):
    df_result = market.run(SYMBOL, orders(("20230102", 0), ("20230110", 0)))
    assert list(df_result["DATE"].dt.day) == [2, 3, 4, 5, 6, 10]
    assert len(market.prices.requests) == 3


def test_one_day_period(market):
    df_result = market.run(SYMBOL, orders(("20230104", 1)), "20230104", "20230104", init_cash=10_000)
    assert len(df_result) == 1 and df_result["QTY"][0] == 1


def test_orders_outside_the_period_are_dropped(market):
    table = orders(("20230102", 5), ("20230105", 1), ("20230113", -1))
    df_result = market.run(SYMBOL, table, "20230103", "20230112", init_cash=100_000)
    assert list(df_result["ORDER"]) == [0, 0, 1, 0, 0, 0, 0]


def test_a_holiday_as_the_earliest_order_moves_the_start(market):
    # the 9th is the earliest order and no trading day: the period starts on the 10th, the order is dropped
    # and reported, as the period asked for holds it
    df_result = market.run(SYMBOL, orders(("20230109", 5), ("20230111", 1)), init_cash=100_000)
    assert list(df_result["DATE"].dt.day) == [10, 11] and list(df_result["ORDER"]) == [0, 1]
    assert market.journal.reports() == [
        ("warn", "TulvanNotTradingDay", "주문일에 거래되지 않은 주식 종목 단축코드: 005930"),
        ("warning", "[2023-01-09] <TulvanNotTradingDay> 주문일에 거래되지 않은 주식 종목 단축코드: 005930")]


@pytest.mark.parametrize(
    "table, error, text",
    [
        (pd.DataFrame({"DAY": ["20230102"], "ORDER": [1]}), ValueError, "날짜 열 'DATE' 없음"),
        (pd.DataFrame({"DATE": ["20230102"], "QTY": [1]}), ValueError, "수문수량 열 'ORDER' 없음"),
        (pd.DataFrame({"DATE": ["20230102"], "ORDER": [1.0]}), ValueError, "주문수량 열 형식이 정수가 아님"),
        (orders(("2023-99-01", 1)), ValueError,
         "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"),
        # beside a text with an offset, as alone; a number is no date there either (not nanoseconds since 1970)
        (orders(("2023-01-02T00:00:00Z", 1), ("2023-99-01", 1)), ValueError,
         "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"),
        (orders(("2023-01-02T00:00:00Z", 1), (20230103, 1)), ValueError,
         '날짜를 해석할 수 없음: DATE 열의 값 20230103 (int); 문자열("YYYYMMDD", "YYYY-MM-DD") 또는 datetime64[ns] '
         "이어야 함"),
        (orders(("20230102", 1), ("20230102", 2)), ValueError, "중복된 날짜가 존재"),
        # texts with offsets count by their day in Seoul: the 3rd twice, then a Saturday
        (orders(("2023-01-02T20:00:00Z", 1), ("2023-01-03T10:00:00+09:00", 2)), ValueError, "중복된 날짜가 존재"),
        (orders(("2023-01-03", 1), ("2023-01-06T20:00:00Z", 2)), ValueError, "주말인 날짜가 존재"),
        # an order counts for its day, whatever its time of day
        (orders((pd.Timestamp("2023-01-03 09:00"), 1), (pd.Timestamp("2023-01-03 14:00"), 2)), ValueError,
         "중복된 날짜가 존재"),
        # a Saturday, even far outside the period
        (orders(("20230102", 1), ("20240106", 2)), ValueError, "주말인 날짜가 존재"),
        # a weekday holiday inside the period: a general error
        (orders(("20230102", 1), ("20230109", 2), ("20230113", 0)), Exception,
         "주문 데이터프레임에 주문 불가능 날자 포함"),
        (orders().astype({"DATE": "datetime64[ns]", "ORDER": "int64"}), ValueError,
         "주문 데이터프레임에 주문이 없어 기간을 정할 수 없음"),
        ([("20230102", 1)], ValueError, "order 인수는 데이터프레임이나 함수이어야 함"),
    ],
)
def test_order_table_errors(market, table, error, text):
    with pytest.raises(error) as raised:
        market.run(SYMBOL, table, init_cash=100_000)
    assert type(raised.value) is error and str(raised.value) == text


@pytest.mark.parametrize(
    "arguments, text",
    [
        (dict(init_cash=-1), "초기 현금이 음수"),
        (dict(broker_fee_percent=-0.1), "증권사 수수료율이 음수"),
        (dict(exchange_fee_percent=-0.1), "유관기관 수수료율이 음수"),
        (dict(trade_tax_percent=-0.1), "증권양도세율이 음수"),
    ],
)
def test_negative_cash_and_costs(market, arguments, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        market.run(SYMBOL, orders(("20230102", 1)), **arguments)
    assert market.prices.requests == []


@pytest.mark.parametrize(
    "flags, shape",
    [
        ({}, "result"),
        (dict(return_logger=True), "result, logger"),
        (dict(return_position=True), "result, position"),
        (dict(return_position=True, return_logger=True), "result, position, logger"),
    ],
)
def test_result_shapes(market, flags, shape):
    names = shape.split(", ")
    value = market.run(SYMBOL, orders(("20230102", 1)), init_cash=10_000, **flags)
    values = value if len(names) > 1 else (value,)
    assert len(values) == len(names)
    kinds = {"result": pd.DataFrame, "position": pd.DataFrame}
    for name, item in zip(names, values):
        if name == "logger":
            assert item is market.journal
        else:
            assert isinstance(item, kinds[name])

    # an unknown code: None in place of each table, reported without a date; it wins over a negative cash
    unknown = market.run("999999", orders(("20230102", 1)), init_cash=-1, **flags)
    expected = tuple(market.journal if name == "logger" else None for name in names)
    assert unknown == (expected if len(names) > 1 else None)
    assert market.journal.reports()[-1] == (
        "warning", "<TulvanInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999")


# ---------------------------------------------------------------- order functions


def test_order_function_sees_the_runs_tables(market):
    seen = []

    def order(symbol, date, df_result, df_position, logger, unused=None):
        seen.append((symbol, date, len(df_result), df_position["QTY"].sum(), logger, unused))
        return 1

    df_result = market.run(SYMBOL, order, "20230105", "20230110", init_cash=1_000_000)
    assert seen == [(SYMBOL, D(2023, 1, 5), 0, 0, market.journal, None),
                    (SYMBOL, D(2023, 1, 6), 1, 1, market.journal, None),
                    (SYMBOL, D(2023, 1, 10), 2, 2, market.journal, None)]
    assert all(type(item[1]) is datetime.date for item in seen)
    assert list(df_result["ORDER"]) == [1, 1, 1]
    # one request for the calendar, then one per trading day
    assert len(market.prices.requests) == 4
    assert market.journal.lines("info")[0].startswith("[2023-01-05]")


def test_the_end_date_moves_to_the_last_trading_day(market):
    df_result = market.run(SYMBOL, lambda symbol, date, df_result, df_position, logger: 2, "20230105", "20230108",
                           init_cash=1_000_000, close_on_end=True)
    assert market.journal.lines("info")[0] == "종료일 수정: 2023-01-08 -> 2023-01-06"
    assert list(df_result["QTY"]) == [2, -2]


def test_an_end_on_a_trading_day_writes_no_line(market):
    market.run(SYMBOL, lambda symbol, date, df_result, df_position, logger: 0, "20230108", "20230110")
    assert not any(line.startswith("종료일") for line in market.journal.lines("info"))
    assert market.journal.lines("info")[0].startswith("[2023-01-10]")


@pytest.mark.parametrize(
    "order, text",
    [
        (lambda symbol, date, df_result, df_position: 0, "order 함수의 인수개수가 5 미만"),
        (lambda code, date, df_result, df_position, logger: 0, "order 함수의 첫번째 인수이름이 symbol 아님"),
        (lambda symbol, day, df_result, df_position, logger: 0, "order 함수의 두번째 인수이름이 date 아님"),
        (lambda symbol, date, result, df_position, logger: 0, "order 함수의 세번째 인수이름이 df_result 아님"),
        (lambda symbol, date, df_result, position, logger: 0, "order 함수의 네번째 인수이름이 df_position 아님"),
        (lambda symbol, date, df_result, df_position, log: 0, "order 함수의 다섯번째 인수이름이 logger 아님"),
    ],
)
def test_order_function_names(market, order, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        market.run(SYMBOL, order, "20230102", "20230103")


def order_zero(symbol, date, df_result, df_position, logger):
    return 0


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
        market.run(SYMBOL, order_zero, start, end)
    assert market.prices.requests == []


@pytest.mark.parametrize("update_by_name", [False, True], ids=["own update", "update called by name"])
@pytest.mark.parametrize("answer, name", [(np.int64(1), "numpy.int64"), (True, "bool"), (None, "NoneType")])
def test_order_function_answers_exactly_an_int(market, monkeypatch, answer, name, update_by_name):
    if update_by_name:
        update = refem.backtest_update_stock_daily
        monkeypatch.setattr(refem, "backtest_update_stock_daily", lambda **kwargs: update(**kwargs))
    with pytest.raises(TypeError) as raised:
        market.run(SYMBOL, lambda symbol, date, df_result, df_position, logger: answer, "20230102", "20230103")
    # the argument test's own text, and where the run was, as every error of a run day says
    assert str(raised.value) == f"Argument 'order' has incorrect type (expected int, got {name})"
    assert raised.value.__notes__ == ["005930, 2023-01-02"]


def test_an_unknown_code_never_asks_the_function(market):
    asked = []
    assert market.run("999999", lambda *args: asked.append(args), "20230102", "20230103") is None
    assert asked == []
