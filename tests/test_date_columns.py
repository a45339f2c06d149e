"""A table's dates as the backtests read them, and an interrupt let through: an interrupt during the reading
of dates one by one became the order table's ValueError.
"""

import pandas as pd
import pytest

from backtest_doubles import texts_at

A, B = "005930", "000660"
DAYS = ["2023-01-02", "2023-01-03", "2023-01-04", "2023-01-05", "2023-01-06"]


@pytest.fixture
def market(market_doubles):
    return market_doubles.serve({code: [(day, close + 100 * i, 2) for i, day in enumerate(DAYS)]
                                 for code, close in [(A, 60_000), (B, 80_000)]})


def order_table(dates, orders, **columns):
    return pd.DataFrame({"DATE": dates, **columns, "ORDER": orders})


def single_stock(market, dates):
    return market.run(A, order_table(dates, [3, -1, -1]), init_cash=10**6, return_position=True)


def portfolio(market, dates):
    results, positions = market.port_run(order_table(dates, [3, -1, -1], SYMBOL=[A, B, A]), init_cash=10**6,
                                         return_position=True)
    return [*results.values(), *positions.values()]


RUNS = [single_stock, portfolio]
ORDER_DAYS = pd.Series(pd.to_datetime([DAYS[0], DAYS[2], DAYS[4]]))


# ---------------------------------------------------------------- an interrupt goes through


@pytest.mark.parametrize("raised, expected", [
    (KeyboardInterrupt(), KeyboardInterrupt),
    (SystemExit(2), SystemExit),
    # a date's own failure is the order table's value error
    (ValueError("unreadable"), ValueError),
])
@pytest.mark.parametrize("run", RUNS)
def test_an_interrupt_while_dates_are_read_one_by_one_goes_through(market, monkeypatch, run, raised, expected):
    dates = texts_at("Z", "-10:00", None)(ORDER_DAYS)
    last = dates.iloc[-1]
    timestamp = pd.Timestamp

    def reading(value, *args, **kwargs):
        # Ctrl-C as the last date is read by itself
        if isinstance(value, str) and value == last:
            raise raised
        return timestamp(value, *args, **kwargs)

    monkeypatch.setattr(pd, "Timestamp", reading)
    with pytest.raises(expected) as caught:
        run(market, dates)
    if expected is ValueError:
        assert str(caught.value) == "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"
    else:
        assert caught.value is raised


def test_an_interrupt_while_a_quantity_is_read_goes_through(market):
    class Interrupted:
        """A quantity of a buy whose whole number is asked as Ctrl-C comes."""

        def __gt__(self, other):
            return True

        def __lt__(self, other):
            return False

        def __int__(self):
            raise KeyboardInterrupt

    def order(date, dict_df_result, dict_df_position, logger):
        return [(A, Interrupted())]

    with pytest.raises(KeyboardInterrupt):
        market.port_run(order, DAYS[0], DAYS[1], init_cash=10**6)
