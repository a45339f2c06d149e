"""Bad or unusual input to the backtests: a clear error, or the same answer as the well-formed run.

Each case here once lost or corrupted data without a word: a read past the rows
of a table, dates read in UTC or by another zone's wall clock, casts that
wrapped or rounded, orders dropped or reinterpreted, lots miscounted, sums past
64 bits, midnights past the edge of the time-stamp range.
"""

import datetime
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from backtest_doubles import (
    SEOUL,
    as_stamps,
    at_half_past_three,
    in_new_york,
    in_seoul,
    in_utc,
    one_date,
    padded,
    seoul_days,
    texts_at,
)
from result_tables import result_table
from tulvan._utils import _date2dt
from tulvan.analysis.stock.backtest import portfolio, refem
from tulvan.analysis.stock.backtest.const import EMPTY_DF_RESULT

A, B = "005930", "000660"
DAYS = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06"]


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close + 100 * i, 2) for i, day in enumerate(DAYS)]
                                 for code, close in [(A, 60_000), (B, 80_000)]})


def bought(market):
    """One stock's tables after a buy of 2 and a day without an order."""
    df_result, df_position = market.update(A, 2, DAYS[0], init_cash=10**6)
    return market.update(A, 0, DAYS[1], df_result, df_position)


def with_types(df, **types):
    return df.astype(types)


def order_table(dates, orders, **columns):
    return pd.DataFrame({"DATE": dates, **columns, "ORDER": orders})


# ---------------------------------------------------------------- refused, with a clear error


def uint64_orders(big, portfolio_form=False):
    orders = np.array([1, big], dtype="uint64")
    symbols = {"SYMBOL": [A, A]} if portfolio_form else {}
    return order_table(pd.to_datetime(DAYS[:2]), orders, **symbols)


REFUSED = [
    # an order without a date was dropped without a word; one without a quantity misread
    ("order table: a missing date",
     lambda m: m.run(A, order_table(pd.to_datetime([DAYS[0], None, DAYS[2]]), [1, 1, -1]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("order table: a text date the parser makes missing",
     lambda m: m.run(A, order_table([DAYS[0], None], [1, -1]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("portfolio order table: a missing date",
     lambda m: m.port_run(order_table(pd.to_datetime([DAYS[0], None]), [1, 1], SYMBOL=[A, B]), init_cash=10**6),
     ValueError, "^날짜가 없는 주문이 존재$"),
    ("order table: a missing quantity",
     lambda m: m.run(A, order_table(pd.to_datetime(DAYS[:2]), pd.array([1, None], dtype="Int64")),
                     init_cash=10**6),
     ValueError, "^주문수량이 없는 주문이 존재$"),
    # 2**64 - 1 was read as a sale of 1, 2**63 as -2**63
    ("order table: an unsigned order past 64 signed bits",
     lambda m: m.run(A, uint64_orders(2**64 - 1), init_cash=10**6),
     OverflowError, "^Python int too large to convert to C long$"),
    ("portfolio order table: an unsigned order of 2**63",
     lambda m: m.port_run(uint64_orders(2**63, portfolio_form=True), init_cash=10**6),
     OverflowError, "^Python int too large to convert to C long$"),
    # the caller's column types: a value they cannot hold was wrapped or made missing
    ("a lot of 200 shares in an int8 QTY",
     lambda m: m.update(A, 200, DAYS[2], bought(m)[0], with_types(bought(m)[1], QTY="int8"), allow_loan=True),
     OverflowError, r"^df_position: QTY 열의 값 200 이\(가\) 열 형식 int8 의 범위를 벗어남$"),
    ("a negative cash in a uint64 CASH",
     lambda m: m.update(A, 100, DAYS[2], with_types(bought(m)[0], CASH="uint64"), bought(m)[1], allow_loan=True),
     OverflowError, r"^df_result: CASH 열의 값 -\d+ 이\(가\) 열 형식 uint64 의 범위를 벗어남$"),
    ("a quantity its category QTY does not list",
     lambda m: m.update(A, 5, DAYS[2], bought(m)[0], with_types(bought(m)[1], QTY="category")),
     ValueError, r"^df_position: QTY 열의 값 5 을\(를\) 열 형식 category 로 나타낼 수 없음$"),
    # a day without a date has no calendar day to meet the others on
    ("a portfolio stock table with a missing date",
     lambda m: m.day([], DAYS[2], *missing_stock_date(m)),
     ValueError, "^df_result: DATE 열에 날짜가 없는 행이 존재$"),
    ("interpolation to a missing date",
     lambda m: portfolio.interpolate_df_result(*bought(m), [pd.Timestamp(DAYS[0]), pd.NaT]),
     ValueError, "^날짜를 해석할 수 없음: NaT$"),
    ("the one-day step on a missing date",
     lambda m: one_day_step(m, pd.NaT),
     ValueError, "^날짜를 해석할 수 없음: NaT$"),
    # the latest day was read past the missing one, and the update went on
    ("a single-stock result table with a missing date",
     lambda m: m.update(A, 1, DAYS[2], with_date(bought(m)[0], 1, pd.NaT), bought(m)[1]),
     ValueError, "^df_result: DATE 열에 날짜가 없는 행이 존재$"),
    # a lot of 7.5 shares was counted as 7, a negative one sold from
    ("a lot of 7.5 shares",
     lambda m: m.update(A, -1, DAYS[2], bought(m)[0], with_lot_qty(bought(m)[1], 7.5)),
     ValueError, r"^df_position: QTY 열의 값 7.5 이\(가\) 0 이상의 정수가 아님$"),
    ("a lot of -3 shares",
     lambda m: m.update(A, 1, DAYS[2], bought(m)[0], with_lot_qty(bought(m)[1], -3)),
     ValueError, r"^df_position: QTY 열의 값 -3 이\(가\) 0 이상의 정수가 아님$"),
    ("a portfolio's carried stock holding a lot of 7.5 shares",
     lambda m: m.day([(A, 1)], DAYS[2], *carried_lot_qty(m, 7.5)),
     ValueError, r"^df_position: QTY 열의 값 7.5 이\(가\) 0 이상의 정수가 아님$"),
    # a cast back that rounds: 123,456,789 came back as 123,456,792.0
    ("a float32 CASH of 123,456,789",
     lambda m: m.update(A, 0, DAYS[0], with_types(EMPTY_DF_RESULT.copy(), CASH="float32"), init_cash=123_456_789),
     ValueError, r"^df_result: CASH 열의 값 123456789 을\(를\) 열 형식 float32 로 나타낼 수 없음$"),
    ("a float64 CASH past 2**53",
     lambda m: m.update(A, 0, DAYS[0], with_types(EMPTY_DF_RESULT.copy(), CASH="float64"), init_cash=2**53 + 1),
     ValueError, r"^df_result: CASH 열의 값 9007199254740993 을\(를\) 열 형식 float64 로 나타낼 수 없음$"),
    ("a float16 CASH past its range",
     lambda m: m.update(A, 0, DAYS[0], with_types(EMPTY_DF_RESULT.copy(), CASH="float16"), init_cash=10**6),
     OverflowError, r"^df_result: CASH 열의 값 1000000 이\(가\) 열 형식 float16 의 범위를 벗어남$"),
    # the statistics read a uint64 2**63 + 10 as -2**63 + 10
    ("statistics of a uint64 FEE past 64 signed bits",
     lambda m: refem.backtest_stats_stock_daily(result_table(DAYS[:2]).assign(FEE=np.array([2**63 + 10, 0],
                                                                                             "uint64"))),
     OverflowError, r"^df_result: FEE 열의 값 9223372036854775818 이\(가\) 64비트 정수의 범위를 벗어남$"),
    # the first day of the time-stamp range has no midnight: its wrapped one was 2262-04-11
    ("the one-day step on the range's first day",
     lambda m: one_day_step(m, pd.Timestamp("1677-09-21 12:00")),
     OverflowError, "^날짜 1677-09-21 의 자정이 시각의 범위를 벗어남$"),
    ("a portfolio stock table dated on the range's first day",
     lambda m: m.day([], DAYS[2], *stock_dated(m, pd.Timestamp("1677-09-21 12:00"))),
     OverflowError, "^날짜 1677-09-21 의 자정이 시각의 범위를 벗어남$"),
    # one day twice in a stock table was summed twice into TOTAL: POSITION 20 for 10 held
    ("a portfolio stock table holding a day twice",
     lambda m: m.day([(A, 1)], DAYS[2], *stock_day_twice(m)),
     ValueError, r"^dict_df_result\['000660'\]: DATE 열의 날짜 2023-01-02 이\(가\) 두 번 이상 존재$"),
    ("the TOTAL of a stock table holding a day twice",
     lambda m: portfolio.calc_df_result_total(stock_day_twice(m)[0], init_cash=0),
     ValueError, r"^dict_df_result\['000660'\]: DATE 열의 날짜 2023-01-02 이\(가\) 두 번 이상 존재$"),
    # a NaN quantity was neither a buy nor a sale: dropped as no order
    *[(f"an order function answering a quantity of {quantity!r}",
       lambda m, quantity=quantity: m.port_run(answering([(A, 1), (B, quantity)]), DAYS[0], DAYS[2],
                                               init_cash=10**6),
       ValueError, "^주문수량이 없는 주문이 존재$")
      for quantity in [float("nan"), np.float32("nan"), pd.NA, None]],
]


def answering(pairs):
    """An order function giving `pairs` on the second day."""
    def order(date, dict_df_result, dict_df_position, logger):
        return pairs if date == datetime.date(2023, 1, 3) else None
    return order


def stock_day_twice(market):
    results, positions = market.day([(B, 10)], DAYS[0], init_cash=10**6)
    stock = results[B]
    return {B: pd.concat([stock, stock], ignore_index=True)}, positions


def one_day_step(market, date_dt, order=1, price=100):
    return refem._backtest_update_stock_daily(date_dt, A, order, price, *bought(market), 0, False, False, 0.0, 0.0,
                                              0.0, 0, market.journal)


def with_date(df, row, date):
    df = df.copy()
    df.loc[row, "DATE"] = date
    return df


def with_lot_qty(df_position, qty):
    df_position = df_position.astype({"QTY": type(qty)})
    df_position.loc[0, "QTY"] = qty
    return df_position


def stock_dated(market, date):
    results, positions = market.day([(B, 1)], DAYS[0], init_cash=10**6)
    return {B: with_date(results[B], 0, date)}, positions


def missing_stock_date(market):
    return stock_dated(market, pd.NaT)


def carried_lot_qty(market, qty):
    """B held since the 2nd, its lot restated; A alone is ordered on the 4th, so B is carried."""
    results, positions = market.day([(B, 2)], DAYS[0], init_cash=10**6)
    return results, {B: with_lot_qty(positions[B], qty)}


@pytest.mark.parametrize("case, call, error, text", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_with_a_clear_error(market, case, call, error, text):
    with pytest.raises(error) as raised:
        call(market)
    # the message as it stands; a portfolio's adds a note naming the stock and the day
    assert re.search(text, str(raised.value))


# ---------------------------------------------------------------- failures that say where


def failing_request(market, monkeypatch, code, day, error):
    """daily_stock raising `error` for `code` when asked for prices up to `day`."""
    def daily_stock(symbol, start_date=None, end_date=None):
        if symbol == code and str(end_date) == day:
            raise error
        return market.prices(symbol, start_date, end_date)

    for module in (refem, portfolio):
        monkeypatch.setattr(module, "daily_stock", daily_stock)


def halted(market, code, day):
    table = market.prices.tables[code]
    market.prices.tables[code] = table[table["DATE"] != pd.Timestamp(day)].reset_index(drop=True)


def holding_b(market):
    """B bought on the 2nd; a stock that is carried when A alone is ordered."""
    return market.day([(B, 2)], DAYS[0], init_cash=10**6)


NOTED = [
    ("portfolio: an order on a day the stock has no price",
     lambda m, patch: (halted(m, B, DAYS[2]), m.day([(B, 1)], DAYS[2], *m.day([], DAYS[1], *holding_b(m)))),
     ValueError, "^해당 날짜의 주식 가격이 존재하지 않음$", "000660, 2023-01-04"),
    ("portfolio: a first order on a day the stock has no price",
     lambda m, patch: (halted(m, B, DAYS[2]), m.day([(B, 1)], DAYS[2])),
     ValueError, "^데이터 없음$", ["daily_stock: 000660, 2023-01-04 ~ 2023-01-04", "000660, 2023-01-04"]),
    ("portfolio: the request of an ordered stock failing",
     lambda m, patch: (failing_request(m, patch, B, DAYS[2], ConnectionError("connection dropped")),
                       m.port_run(order_table([DAYS[0], DAYS[2]], [2, 1], SYMBOL=[B, B]), init_cash=10**6)),
     ConnectionError, "^connection dropped$", "000660, 2023-01-04"),
    ("portfolio: the request of a carried stock failing",
     lambda m, patch: (failing_request(m, patch, B, DAYS[2], TimeoutError("read timed out")),
                       m.port_run(answering_each({DAYS[0]: [(B, 2)], DAYS[1]: [(A, 1)], DAYS[2]: [(A, 1)]}),
                                  DAYS[0], DAYS[2], init_cash=10**6)),
     TimeoutError, "^read timed out$", "000660, 2023-01-04"),
    ("portfolio: an order the day refuses",
     lambda m, patch: m.day([(A, 1), (B, float("inf"))], DAYS[2], *holding_b(m)),
     ValueError, "^주문수량 오류: inf$", "000660, 2023-01-04"),
    # faults of the arithmetic and of the calendar, raised as the host's errors, say where too
    ("portfolio: an amount past 64 bits",
     lambda m, patch: m.day([(B, 2**62)], DAYS[2], *holding_b(m)),
     OverflowError, "^Python int too large to convert to C long$", "000660, 2023-01-04"),
    ("portfolio: a stock table dated on the range's first day",
     lambda m, patch: m.day([], DAYS[2], *stock_dated(m, pd.Timestamp("1677-09-21 12:00"))),
     OverflowError, "^날짜 1677-09-21 의 자정이 시각의 범위를 벗어남$", "000660, 2023-01-04"),
    ("one stock: an amount past 64 bits",
     lambda m, patch: m.run(A, order_table(pd.to_datetime([DAYS[1]]), [2**62]), init_cash=10**6),
     OverflowError, "^Python int too large to convert to C long$", "005930, 2023-01-03"),
    ("one stock: the request of an order-function run failing",
     lambda m, patch: (failing_request(m, patch, A, DAYS[2], ConnectionError("connection dropped")),
                       m.run(A, lambda symbol, date, df_result, df_position, logger: 1, DAYS[0], DAYS[3],
                             init_cash=10**7)),
     ConnectionError, "^connection dropped$", "005930, 2023-01-04"),
    ("one stock: the request of an order-table run failing",
     lambda m, patch: (failing_request(m, patch, A, DAYS[2], Exception("서비스 점검 중")),
                       m.run(A, order_table(pd.to_datetime([DAYS[0], DAYS[2]]), [2, -1]), init_cash=10**7)),
     Exception, "^서비스 점검 중$", "005930, 2023-01-04"),
    # an answer refused says where as well
    ("portfolio: an order function answering a missing quantity",
     lambda m, patch: m.port_run(answering_each({DAYS[2]: [(A, 1), (B, float("nan"))]}), DAYS[0], DAYS[3]),
     ValueError, "^주문수량이 없는 주문이 존재$", "000660, 2023-01-04"),
    ("portfolio: an order function answering a triple",
     lambda m, patch: m.port_run(answering_each({DAYS[2]: [(A, 1, 2)]}), DAYS[0], DAYS[3]),
     ValueError, r"^too many values to unpack \(expected 2\)$", "2023-01-04"),
    ("portfolio: an order function answering a number",
     lambda m, patch: m.port_run(answering_each({DAYS[2]: 5}), DAYS[0], DAYS[3]),
     TypeError, "^'int' object is not iterable$", "2023-01-04"),
    # a refusal of an order table names the dates it refuses
    ("order table: days at the weekend",
     lambda m, patch: m.run(A, order_table(["20230102", "20230108", "20230107"], [1, 1, 1])),
     ValueError, "^주말인 날짜가 존재$", "2023-01-07, 2023-01-08"),
    ("portfolio order table: a day at the weekend",
     lambda m, patch: m.port_run(order_table(["20230102", "20230107"], [1, 1], SYMBOL=[A, B])),
     ValueError, "^주말인 날짜가 존재$", "2023-01-07"),
    ("order table: days given twice",
     lambda m, patch: m.run(A, order_table(pd.to_datetime([DAYS[3], DAYS[1], DAYS[0], DAYS[1], DAYS[3]]),
                                           [1, 1, 1, -1, 1])),
     ValueError, "^중복된 날짜가 존재$", "2023-01-03, 2023-01-05"),
    ("order table: days the stock did not trade",
     lambda m, patch: (halted(m, A, DAYS[1]), halted(m, A, DAYS[2]),
                       m.run(A, order_table(pd.to_datetime([DAYS[0], DAYS[2], DAYS[1], DAYS[3]]), [1, 1, 1, 1]),
                             init_cash=10**6)),
     Exception, "^주문 데이터프레임에 주문 불가능 날자 포함$", "2023-01-03, 2023-01-04"),
    # a request without rows names what it asked for
    ("one stock: an update from a day without trading",
     lambda m, patch: m.update(A, 1, "2023-01-07"),
     ValueError, "^데이터 없음$", "daily_stock: 005930, 2023-01-07 ~ 2023-01-07"),
    ("one stock: a function run's period without trading",
     lambda m, patch: m.run(A, lambda symbol, date, df_result, df_position, logger: 1, "2023-01-07", "2023-01-08"),
     ValueError, "^데이터 없음$", "daily_stock: 005930, 2023-01-07 ~ 2023-01-08"),
    ("portfolio: an order table's period without trading",
     lambda m, patch: m.port_run(order_table([DAYS[0]], [1], SYMBOL=[A]), "20230107", "20230108"),
     ValueError, "^데이터 없음$", "daily_stock: 005930, 20230107 ~ 20230108"),
    ("portfolio: a function run's period without trading",
     lambda m, patch: m.port_run(answering_each({}), "20230107", "20230108"),
     ValueError, "^데이터 없음$", "daily_stock: 005930, 2023-01-07 ~ 2023-01-08"),
]


def answering_each(pairs_by_day):
    def order(date, dict_df_result, dict_df_position, logger):
        return pairs_by_day.get(date.isoformat())
    return order


@pytest.mark.parametrize("case, call, error, text, note", NOTED, ids=[case[0] for case in NOTED])
def test_a_failure_names_the_stock_and_the_day(market, monkeypatch, case, call, error, text, note):
    with pytest.raises(error) as raised:
        call(market, monkeypatch)
    # its type and text as they were, and where
    assert re.search(text, str(raised.value))
    assert raised.value.__notes__ == ([note] if isinstance(note, str) else note)


# a function a caller put in place of a run's update or day, called by name: (its module, its name, the pair it is
# to answer, the type of each value of that pair, a run calling it, the note of that run's first call)
CALLED_BY_NAME = {
    "portfolio: its day": (
        portfolio, "backtest_update_stock_port_daily", "(결과 dict, 포지션 dict)", "dict",
        lambda m: m.port_run(answering_each({DAYS[2]: [(A, 1)]}), DAYS[0], DAYS[3]), "2023-01-04"),
    "portfolio: a stock's update": (
        portfolio, "backtest_update_stock_daily", "(결과 DataFrame, 포지션 DataFrame)", "DataFrame",
        lambda m: m.port_run(answering_each({DAYS[2]: [(A, 1)]}), DAYS[0], DAYS[3]), "005930, 2023-01-04"),
    "one stock: its update": (
        refem, "backtest_update_stock_daily", "(결과 DataFrame, 포지션 DataFrame)", "DataFrame",
        lambda m: m.run(A, order_table(pd.to_datetime([DAYS[2]]), [1]), DAYS[0], DAYS[3]), "005930, 2023-01-02"),
}


@pytest.mark.parametrize("answer", ["None, of a forgotten return", "the pair and the logger"])
@pytest.mark.parametrize("called", list(CALLED_BY_NAME))
def test_a_function_called_by_name_answering_no_pair_is_refused_by_name(market, monkeypatch, called, answer):
    module, name, pair, held, run, note = CALLED_BY_NAME[called]
    own = getattr(module, name)
    if answer == "None, of a forgotten return":
        monkeypatch.setattr(module, name, lambda **kwargs: None)
        types = "(NoneType)"
    else:
        monkeypatch.setattr(module, name, lambda **kwargs: own(**kwargs, return_logger=True))
        types = f"({held}, {held}, Journal)"
    with pytest.raises(TypeError) as raised:
        run(market)
    assert str(raised.value) == f"{name} 의 반환값이 {pair} 가 아님: {types}"
    assert raised.value.__notes__ == [note]


class UnreadableClass:
    """An order, or a quantity, whose class cannot be read: asking what it is raises."""

    @property
    def __class__(self):
        raise RuntimeError("no class to read")


def test_a_missing_date_is_refused_in_the_words_of_date2dt(market):
    # the native refusals of NaT and _date2dt's are one text, kept in two places
    with pytest.raises(ValueError) as by_date2dt:
        _date2dt(pd.NaT)
    with pytest.raises(ValueError) as by_the_run:
        portfolio.interpolate_df_result(*bought(market), [pd.NaT])
    assert str(by_the_run.value) == str(by_date2dt.value)


@pytest.mark.parametrize(
    "quantity, error, text",
    [
        (float("nan"), ValueError, "주문수량이 없는 주문이 존재"),
        (np.float32("nan"), ValueError, "주문수량이 없는 주문이 존재"),
        (None, ValueError, "주문수량이 없는 주문이 존재"),
        (pd.NA, ValueError, "주문수량이 없는 주문이 존재"),
        # one that cannot be compared with 0 keeps the host's error
        ("5", TypeError, "'>' not supported between instances of 'str' and 'int'"),
        (1j, TypeError, "'>' not supported between instances of 'complex' and 'int'"),
        # and one whose class cannot be read raises what reading it raised
        pytest.param(UnreadableClass(), RuntimeError, "no class to read", id="unreadable class"),
    ],
)
@pytest.mark.parametrize("form", ["day", "order function"])
def test_a_missing_or_unreadable_quantity_is_refused_where_it_stands(market, quantity, error, text, form):
    # refused where it stands, with the stock and the day, rather than dropped as no order
    orders = [(A, 1), (B, quantity)]
    with pytest.raises(error) as raised:
        if form == "day":
            market.day(orders, DAYS[2], init_cash=10**6)
        else:
            market.port_run(answering_each({DAYS[2]: orders}), DAYS[0], DAYS[3], init_cash=10**6)
    assert str(raised.value) == text
    assert raised.value.__notes__ == ["000660, 2023-01-04"]


@pytest.mark.parametrize("result_types, position_types", [
    (dict(CASH="int32"), dict(QTY="int8")),
    # whole amounts a float64 holds exactly; an average rounded to a float32, as any real in it is
    (dict(CASH="float64", AVG_PRICE="float32"), dict(QTY="float64")),
])
def test_a_cast_that_fits_keeps_the_callers_types(market, result_types, position_types):
    df_result, df_position = bought(market)
    # a buy of 1 at 60,200 on lots of 2 at 60,000: the average 60,066.67 has no float32 of its own
    result, position = market.update(A, 1, DAYS[2], with_types(df_result, **result_types),
                                      with_types(df_position, **position_types))
    expected_result, expected_position = market.update(A, 1, DAYS[2], df_result, df_position)
    assert dict(result.dtypes[list(result_types)]) == result_types
    assert dict(position.dtypes[list(position_types)]) == position_types
    pd.testing.assert_frame_equal(result, expected_result.astype(result_types))
    pd.testing.assert_frame_equal(position, expected_position.astype(position_types))


def test_cash_past_32_bits_in_an_int32_column_raises(market):
    df_result, df_position = market.update(A, 0, DAYS[0], init_cash=2**31 - 1)
    assert df_position.empty
    with pytest.raises(OverflowError, match=r"^df_result: CASH 열의 값 2147543747 이\(가\) 열 형식 int32"):
        # a sale of a lot bought at 100, at the close of 60,100
        market.update(A, -1, DAYS[1], with_types(df_result, CASH="int32"), lot(A, DAYS[0], 1, 100))


def lot(symbol, day, qty, price):
    return pd.DataFrame({"DATE": [pd.Timestamp(day)], "SYMBOL": pd.array([symbol], dtype="string"), "QTY": [qty],
                         "TRADE_PRICE": [price], "HIST_VALUE": [qty * price], "FEE": [0], "NOT_DELETE": [True]})


# ---------------------------------------------------------------- the same answer as the well-formed run


def in_seoul_at_noon(dates):
    return (dates + np.timedelta64(12, "h")).dt.tz_localize(SEOUL)


def assert_same_but_dates(got, expected):
    pd.testing.assert_frame_equal(got.drop(columns="DATE"), expected.drop(columns="DATE"))
    pd.testing.assert_series_equal(seoul_days(got["DATE"]), expected["DATE"])


@pytest.mark.parametrize("restate", [at_half_past_three, in_seoul, in_seoul_at_noon, in_utc, in_new_york])
def test_a_portfolio_stock_table_is_read_by_the_exchanges_day(market, restate):
    # the stock held on the 2nd, a day without orders on the 3rd; its dates restated, then the 4th
    results, positions = market.day([(B, 10)], DAYS[0], init_cash=10**7)
    results, positions = market.day([], DAYS[1], results, positions)
    expected, expected_positions = market.day([], DAYS[2], {B: results[B]}, positions)
    stock = results[B].copy()
    stock["DATE"] = restate(stock["DATE"])
    got, got_positions = market.day([], DAYS[2], {B: stock}, positions)
    pd.testing.assert_frame_equal(got["TOTAL"], expected["TOTAL"])
    assert_same_but_dates(got[B], expected[B])
    pd.testing.assert_frame_equal(got_positions[B], expected_positions[B])
    # and a new stock's days meet the restated ones: one row per day, in order, none on a Sunday
    got, _ = market.day([(A, 1)], DAYS[3], {B: stock}, positions)
    assert list(seoul_days(got[A]["DATE"])) == list(seoul_days(got[B]["DATE"]))
    assert list(got["TOTAL"]["DATE"]) == list(pd.to_datetime([DAYS[0], DAYS[1], DAYS[3]]))


@pytest.mark.parametrize("restate", [in_seoul, in_utc, in_new_york])
def test_an_aware_run_continues_from_its_own_last_day(market, restate):
    df_result, df_position = bought(market)
    expected = market.update(A, -1, DAYS[3], df_result, df_position)
    aware_result, aware_position = df_result.copy(), df_position.copy()
    aware_result["DATE"] = restate(df_result["DATE"])
    aware_position["DATE"] = restate(df_position["DATE"])
    got = market.update(A, -1, DAYS[3], aware_result, aware_position)
    # the days after the 3rd once more, not the 3rd again, in the caller's zone
    assert got[0]["DATE"].dt.tz == aware_result["DATE"].dt.tz
    assert_same_but_dates(got[0], expected[0])
    assert_same_but_dates(got[1], expected[1])
    with pytest.raises(ValueError, match="^date 값이 과거임\n"):
        market.update(A, 1, DAYS[1], aware_result, aware_position)


# A text with an offset names an instant, as an aware time stamp does, and counts by its day in Seoul: "05:00 on
# the 3rd in Seoul" given as "2023-01-02T20:00:00Z" was read as the 2nd, given as its time stamp as the 3rd. A
# first text ending in "z", or a "Z" before a blank, made pandas read every text of a column on UTC's wall clock,
# and _date2dt refused the "z".
OFFSET_TEXTS = [texts_at("Z"), texts_at("+00:00"), texts_at("-10:00"), texts_at("+09:00"), texts_at("z"),
                texts_at("z", "Z"), padded(texts_at("Z"))]
# Dates the table library reads only one by one: texts with different offsets, some without one (read as they
# stand), time stamps in different zones. Such an order table failed with pandas' own error.
MIXED_OFFSETS = [texts_at("Z", "-10:00", None, "+05:30"), texts_at(None, "Z"), texts_at("+09:00", "-10:00"),
                 as_stamps(texts_at("Z", "-10:00", "+09:00"))]


@pytest.mark.parametrize("restate", [in_seoul, at_half_past_three, in_utc, in_new_york, *OFFSET_TEXTS,
                                     *MIXED_OFFSETS])
def test_a_portfolio_order_table_counts_by_the_exchanges_day(market, restate):
    # an order at 15:30 was dropped without a word; a Monday in UTC was refused as a Sunday
    dates = pd.Series(pd.to_datetime([DAYS[0], DAYS[2], DAYS[4]]))
    naive = order_table(dates, [3, -1, -1], SYMBOL=[A, A, A])
    restated = order_table(restate(dates), [3, -1, -1], SYMBOL=[A, A, A])
    got, expected = market.port_run(restated, init_cash=10**6), market.port_run(naive, init_cash=10**6)
    assert list(got) == list(expected) == [A, "TOTAL"]
    for key in expected:
        pd.testing.assert_frame_equal(got[key], expected[key])
    assert list(got[A]["ORDER"]) == [3, 0, -1, 0, -1]


@pytest.mark.parametrize("restate", [at_half_past_three, in_utc, in_new_york, *OFFSET_TEXTS])
def test_portfolio_date_arguments_count_by_the_exchanges_day(market, restate):
    def order(date, dict_df_result, dict_df_position, logger):
        return [(A, 2)] if date == datetime.date(2023, 1, 2) else [(A, -1)]

    expected = market.port_run(order, DAYS[0], DAYS[3], init_cash=10**6, return_position=True)
    got = market.port_run(order, one_date(restate, DAYS[0]), one_date(restate, DAYS[3]), init_cash=10**6,
                          return_position=True)
    # and a day given in the same form continues from them
    expected = market.day([(B, 1)], DAYS[4], *expected)
    got = market.day([(B, 1)], one_date(restate, DAYS[4]), *got)
    assert list(got[0]) == list(expected[0]) == [A, B, "TOTAL"]
    for key in expected[0]:
        pd.testing.assert_frame_equal(got[0][key], expected[0][key])
    # an order table's period: the 3rd to the 5th, the order of the 2nd left out
    table = order_table(pd.to_datetime([DAYS[0], DAYS[1], DAYS[1], DAYS[3]]), [5, 2, 1, -1], SYMBOL=[A, A, B, A])
    expected = market.port_run(table, DAYS[1], DAYS[3], init_cash=10**6)
    got = market.port_run(table, one_date(restate, DAYS[1]), one_date(restate, DAYS[3]), init_cash=10**6)
    assert list(got) == list(expected) == [A, B, "TOTAL"]
    for key in expected:
        pd.testing.assert_frame_equal(got[key], expected[key])
    assert list(expected["TOTAL"]["DATE"]) == list(pd.to_datetime(DAYS[1:4]))


@pytest.mark.parametrize("restate", [*OFFSET_TEXTS, *map(as_stamps, OFFSET_TEXTS)])
def test_single_stock_date_arguments_count_by_the_exchanges_day(market, restate):
    # each date given as a text with an offset, then as the time stamp it names: the days of the plain dates
    table = order_table(pd.to_datetime([DAYS[0], DAYS[1], DAYS[3]]), [5, 2, -1])

    def order(symbol, date, df_result, df_position, logger):
        return {datetime.date(2023, 1, 3): 2, datetime.date(2023, 1, 5): -1}.get(date, 0)

    def runs(at):
        held = market.update(A, 2, at(DAYS[1]), init_cash=10**6)
        return [*market.update(A, -1, at(DAYS[3]), *held),
                # the period is the 3rd to the 5th: the order of the 2nd is left out
                *market.run(A, table, at(DAYS[1]), at(DAYS[3]), init_cash=10**6, return_position=True),
                *market.run(A, order, at(DAYS[1]), at(DAYS[3]), init_cash=10**6, return_position=True)]

    got, expected = runs(lambda day: one_date(restate, day)), runs(lambda day: day)
    for got_table, expected_table in zip(got, expected, strict=True):
        pd.testing.assert_frame_equal(got_table, expected_table)
    assert list(expected[2]["DATE"]) == list(pd.to_datetime(DAYS[1:4]))


@pytest.mark.parametrize("restate", [*OFFSET_TEXTS, *MIXED_OFFSETS])
def test_interpolation_dates_count_by_the_exchanges_day(market, restate):
    df_result, df_position = bought(market)
    dates = pd.Series(pd.to_datetime(DAYS))
    expected = portfolio.interpolate_df_result(df_result, df_position, list(dates))
    got = portfolio.interpolate_df_result(df_result, df_position, list(restate(dates)))
    pd.testing.assert_frame_equal(got, expected)
    assert list(got["DATE"]) == list(dates)


@pytest.mark.parametrize("date_dt", [pd.Timestamp(DAYS[2], tz=SEOUL), pd.Timestamp(DAYS[2] + " 23:00", tz=SEOUL),
                                     pd.Timestamp(DAYS[2] + " 15:30"), datetime.datetime(2023, 1, 4, 9),
                                     one_date(in_utc, DAYS[2]), one_date(in_new_york, DAYS[2]),
                                     one_date(texts_at("Z"), DAYS[2]), one_date(texts_at("-10:00"), DAYS[2]),
                                     one_date(texts_at("z"), DAYS[2])])
def test_the_one_day_step_writes_the_exchanges_day_it_is_given(market, date_dt):
    expected = one_day_step(market, datetime.date(2023, 1, 4), price=60_200)
    got = one_day_step(market, date_dt, price=60_200)
    pd.testing.assert_frame_equal(got[0], expected[0])
    pd.testing.assert_frame_equal(got[1], expected[1])
    assert got[0]["DATE"].iloc[-1] == pd.Timestamp(DAYS[2])


def test_an_order_function_may_answer_with_a_generator(market):
    def answers(date):
        return [(A, 2), (B, 1)] if date == datetime.date(2023, 1, 3) else [(B, -1)] if date.day == 5 else []

    def as_list(date, dict_df_result, dict_df_position, logger):
        return answers(date)

    def as_generator(date, dict_df_result, dict_df_position, logger):
        return (pair for pair in answers(date))

    expected = market.port_run(as_list, DAYS[0], DAYS[-1], init_cash=10**6)
    got = market.port_run(as_generator, DAYS[0], DAYS[-1], init_cash=10**6)
    assert list(got) == list(expected) == [A, B, "TOTAL"]
    for key in expected:
        pd.testing.assert_frame_equal(got[key], expected[key])


# A price source that answers a table's rows out of date order (a cache in front of daily_stock may): every form
# gives the tables the sorted source gives. The update simulated the days backwards (and liquidated on the earliest),
# the order-table run repeated days, a portfolio held dates twice or refused its second day.
def scrambled(order):
    def rows_in(table):
        return table.iloc[order(len(table))].reset_index(drop=True)
    rows_in.__name__ = order.__name__
    return rows_in


def latest_first(n):
    return list(range(n))[::-1]


def first_last(n):
    return list(range(1, n)) + [0]


def prices_answering(market, monkeypatch, rows_in):
    def daily_stock(symbol, start_date=None, end_date=None):
        return rows_in(market.prices(symbol, start_date, end_date))

    for module in (refem, portfolio):
        monkeypatch.setattr(module, "daily_stock", daily_stock)


def stock_answers(symbol, date, df_result, df_position, logger):
    return {datetime.date(2023, 1, 2): 3, datetime.date(2023, 1, 4): -1}.get(date, 0)


PRICED_RUNS = {
    "update": lambda m: m.update(A, -1, DAYS[3], *m.update(A, 3, DAYS[0], init_cash=10**6), trade_close=True),
    "one stock, order table": lambda m: m.run(A, order_table(pd.to_datetime([DAYS[0], DAYS[2]]), [3, -1]),
                                              DAYS[0], DAYS[4], init_cash=10**6, close_on_end=True,
                                              return_position=True),
    "one stock, order function": lambda m: m.run(A, stock_answers, DAYS[0], DAYS[4], init_cash=10**6,
                                                 return_position=True),
    "portfolio, day": lambda m: m.day([(A, -1), (B, 1)], DAYS[3], *m.day([(A, 3)], DAYS[0], init_cash=10**6)),
    "portfolio, order table": lambda m: m.port_run(order_table(pd.to_datetime([DAYS[0], DAYS[2], DAYS[2]]), [3, -1, 2],
                                                               SYMBOL=[A, A, B]), DAYS[0], DAYS[4],
                                                   init_cash=10**6, return_position=True),
    "portfolio, order function": lambda m: m.port_run(answering_each({DAYS[0]: [(A, 3)], DAYS[2]: [(B, 2)]}),
                                                      DAYS[0], DAYS[4], init_cash=10**6, close_on_end=True,
                                                      return_position=True),
    # the carry reads the prices of a stock held but not ordered, by the same reader
    "portfolio, carried stock": lambda m: m.day([(B, 1)], DAYS[3], *m.day([(A, 3)], DAYS[0], init_cash=10**6)),
    "interpolation": lambda m: portfolio.interpolate_df_result(*m.update(A, 3, DAYS[0], init_cash=10**6),
                                                               list(pd.to_datetime(DAYS[:4]))),
}


def assert_same_tables(got, expected):
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(got, expected)
    elif isinstance(expected, dict):
        assert list(got) == list(expected)
        for key in expected:
            assert_same_tables(got[key], expected[key])
    else:
        assert len(got) == len(expected)
        for got_item, expected_item in zip(got, expected):
            assert_same_tables(got_item, expected_item)


@pytest.mark.parametrize("rows_in", [scrambled(latest_first), scrambled(first_last)])
@pytest.mark.parametrize("run", PRICED_RUNS)
def test_prices_out_of_date_order_read_as_the_days_they_hold(market, monkeypatch, run, rows_in):
    expected = PRICED_RUNS[run](market)
    expected_journal = list(market.journal.entries)
    market.journal.entries.clear()
    prices_answering(market, monkeypatch, rows_in)
    got = PRICED_RUNS[run](market)
    assert_same_tables(got, expected)
    assert market.journal.entries == expected_journal


@pytest.mark.parametrize("run", PRICED_RUNS)
def test_prices_holding_a_day_twice_are_refused(market, monkeypatch, run):
    # the 3rd twice: it would be simulated twice
    prices_answering(market, monkeypatch,
                     lambda table: table.iloc[[*range(len(table)), *np.flatnonzero(table["DATE"] == DAYS[1])]])
    with pytest.raises(ValueError) as raised:
        PRICED_RUNS[run](market)
    assert str(raised.value) == "daily_stock: 005930 의 DATE 열의 날짜 2023-01-03 이(가) 두 번 이상 존재"


# ---------------------------------------------------------------- statistics past 64 bits

BIG = 2**62


@pytest.mark.parametrize(
    "columns, named",
    [
        (dict(FEE=[BIG, BIG]), "FEE"),                                         # a sum
        (dict(FEE=[BIG, 0], TRADE_TAX=[BIG, 0]), "FEE, TRADE_TAX, SLIPPAGE"),  # TOTAL_COST, the sum of the sums
        (dict(CASH=[BIG, BIG], CASHFLOW=[-BIG, 0]), "CASH, CASHFLOW"),         # INIT_CASH
        (dict(TOTAL_VALUE=[BIG, BIG], PROFIT=[-BIG, 0]), "TOTAL_VALUE, PROFIT"),  # START_VALUE
        (dict(HIGHWATERMARK=[BIG, BIG], TOTAL_VALUE=[-BIG, -BIG]), "TOTAL_VALUE, HIGHWATERMARK"),  # the drawdown
        (dict(HIGHWATERMARK=[-2 * BIG]), "TOTAL_VALUE, HIGHWATERMARK"),        # the largest drawdown, negated
        (dict(PRICE=[-BIG, BIG]), "PRICE"),                                    # the benchmark's difference
        (dict(QTY=[-1, -1], REAL_PROFIT=[BIG, BIG]), "REAL_PROFIT"),           # the winning trades' sum
    ],
)
def test_statistics_past_64_bits_name_their_columns(columns, named):
    rows = len(next(iter(columns.values())))
    df = result_table(DAYS[:rows], **{name: np.array(values, dtype="int64") for name, values in columns.items()})
    with pytest.raises(OverflowError, match=f"^df_result: {named} 열로 계산한 값이 64비트 정수의 범위를 벗어남$"):
        refem.backtest_stats_stock_daily(df)


# ---------------------------------------------------------------- a period without a trading day

# A price source that answers an empty table for the run's calendar (a cache or a test double may): each
# form runs in a process of its own, so that a crash fails its case rather than the suite.
EMPTY_CALENDAR_RUN = """
import sys
from backtest_doubles import price_table
from tulvan.analysis.stock.backtest import portfolio, refem

for module in (refem, portfolio):
    module.daily_stock = lambda symbol, start_date=None, end_date=None: price_table(symbol, [])
    module._get_stock_symbols = lambda: frozenset({"005930", "000660"})
order_table = __import__("pandas").DataFrame({"DATE": ["20230103"], "SYMBOL": ["000660"], "ORDER": [1]})
runs = {
    "one stock, order table": lambda: refem.backtest_stock_daily("000660", order_table[["DATE", "ORDER"]],
                                                                 "20230102", "20230106"),
    "one stock, order function": lambda: refem.backtest_stock_daily(
        "000660", lambda symbol, date, df_result, df_position, logger: 1, "20230102", "20230106"),
    "portfolio, order table": lambda: portfolio.backtest_stock_port_daily(order_table, "20230102", "20230106"),
    "portfolio, order function": lambda: portfolio.backtest_stock_port_daily(
        lambda date, dict_df_result, dict_df_position, logger: [("000660", 1)], "20230102", "20230106"),
}
try:
    print("returned", runs[sys.argv[1]]())
except Exception as error:
    print(type(error).__name__, error)
"""


@pytest.mark.parametrize("form", ["one stock, order table", "one stock, order function", "portfolio, order table",
                                  "portfolio, order function"])
def test_a_period_without_a_trading_day_is_refused(form):
    tests = Path(__file__).parent
    done = subprocess.run([sys.executable, "-c", EMPTY_CALENDAR_RUN, form], capture_output=True, text=True,
                          cwd=tests, timeout=120)
    assert (done.returncode, done.stdout.strip()) == (0, "ValueError 백테스트 기간에 거래일이 없음"), done.stderr


# ---------------------------------------------------------------- a stock code that empties its dictionary

# A stock code whose own comparison empties the dictionaries it stands in (a str subclass): the loops over them
# held the keys and tables those dictionaries own, and read them after they were freed. Each case runs in a
# process of its own, so that a crash fails its case rather than the suite.
EMPTYING_KEY_RUN = """
import logging
import sys
from backtest_doubles import price_table
from tulvan.analysis.stock.backtest import portfolio, refem

DAYS = ["2023-01-02", "2023-01-03", "2023-01-04"]
PRICES = {code: price_table(code, [(day, 1000 + i, 2) for i, day in enumerate(DAYS)]) for code in ("005930", "000660")}


def daily_stock(symbol, start_date=None, end_date=None):
    table = PRICES[symbol]
    days = table["DATE"].dt.strftime("%Y-%m-%d")
    return table[(days >= str(start_date)) & (days <= str(end_date))].reset_index(drop=True)


for module in (refem, portfolio):
    module.daily_stock = daily_stock
    module._get_stock_symbols = lambda: frozenset(PRICES)


class Emptying(str):
    emptied = []

    def __eq__(self, other):
        for dictionary in Emptying.emptied:
            dictionary.clear()
        return str.__eq__(self, other)

    __hash__ = str.__hash__


quiet = logging.getLogger("quiet")
quiet.propagate = False
results, positions = portfolio.backtest_update_stock_port_daily([("005930", 2)], DAYS[0], init_cash=10**6,
                                                                logger=quiet)


def given():
    # copies, which the dictionary alone holds
    return {Emptying("005930"): results["005930"].copy(), "TOTAL": results["TOTAL"].copy()}


def summed():
    tables = given()
    Emptying.emptied = [tables]
    return portfolio.calc_df_result_total(tables, 0)


def day():
    tables = given()
    Emptying.emptied = [tables]
    return portfolio.backtest_update_stock_port_daily([], DAYS[1], tables, dict(positions), logger=quiet)


def run():
    def order(date, dict_df_result, dict_df_position, logger):
        if date.isoformat() == DAYS[1]:
            code = Emptying("000660")
            dict_df_result[code], dict_df_position[code] = refem.backtest_update_stock_daily(
                "000660", 1, DAYS[0], allow_loan=True, logger=logger)
            Emptying.emptied = [dict_df_result, dict_df_position]
        return [("005930", 1)] if date.isoformat() == DAYS[0] else None
    return portfolio.backtest_stock_port_daily(order, DAYS[0], DAYS[2], init_cash=10**6, logger=quiet)


def shown(returned):
    # a result dictionary by its tables' days and cash, anything else by its type
    if isinstance(returned, dict):
        return {key: [f"{day:%Y-%m-%d} {cash}" for day, cash in zip(table["DATE"], table["CASH"])]
                for key, table in returned.items()}
    return type(returned).__name__


try:
    print("returned", shown({"summed": summed, "day": day, "run": run}[sys.argv[1]]()))
except Exception as error:
    print(type(error).__name__, error)
"""


@pytest.mark.parametrize("case, outcome", [
    ("summed", "returned DataFrame"),
    # the day updates the stock under its key, which the update refuses: not exactly a str
    ("day", "TypeError Argument 'symbol' has incorrect type (expected str, got Emptying)"),
    # the function's key emptied the run's own dictionaries: the run goes on from nothing, "TOTAL"'s cash alone on
    # the day not run and the last day
    ("run", "returned {'TOTAL': ['2023-01-03 1000000', '2023-01-04 1000000']}"),
])
def test_a_key_that_empties_its_dictionary_is_walked_safely(case, outcome):
    done = subprocess.run([sys.executable, "-c", EMPTYING_KEY_RUN, case], capture_output=True, text=True,
                          cwd=Path(__file__).parent, timeout=120)
    assert (done.returncode, done.stdout.strip()) == (0, outcome), done.stderr


# ---------------------------------------------------------------- an order whose form cannot be told


@pytest.mark.parametrize("run", [
    lambda market, order: market.run(A, order, DAYS[0], DAYS[2]),
    lambda market, order: market.port_run(order, DAYS[0], DAYS[2]),
], ids=["one stock", "portfolio"])
def test_an_order_whose_form_cannot_be_told_raises_what_asking_raised(market, run):
    with pytest.raises(RuntimeError, match="^no class to read$"):
        run(market, UnreadableClass())
