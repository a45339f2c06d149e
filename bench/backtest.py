"""Single-stock backtests over 1,250, 2,500 and 5,000 trading days, both order forms.

An order every 15 trading days; prices come from memory (bench.prices), so the
figures are the backtest's own cost. Time per simulated day should stay flat
as the period grows: a run's cost is linear in its days.
"""

import logging
import time

import pandas as pd

from bench.prices import PriceSource
from tulvan.analysis.stock.backtest import refem

SYMBOL = "005930"
ORDER_EVERY = 15
DAY_COUNTS = (1250, 2500, 5000)


def quiet_logger() -> logging.Logger:
    logger = logging.getLogger("bench.backtest")
    logger.handlers[:] = [logging.NullHandler()]
    logger.propagate = False
    return logger


def order_table(source: PriceSource) -> pd.DataFrame:
    dates = source.calendar[::ORDER_EVERY]
    return pd.DataFrame({"DATE": dates, "ORDER": [10 if i % 2 == 0 else -10 for i in range(len(dates))]})


def order_function(symbol, date, df_result, df_position, logger):
    return (10 if len(df_result) % (2 * ORDER_EVERY) == 0 else -10) if len(df_result) % ORDER_EVERY == 0 else 0


def timed(run) -> float:
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    logger = quiet_logger()
    refem._get_stock_symbols = lambda: frozenset({SYMBOL})
    print(f"{'days':>6} {'order table':>16} {'order function':>18}   (time per simulated day, best of 3)")
    for days in DAY_COUNTS:
        source = PriceSource(days)
        refem.daily_stock = source
        first, last = source.calendar[0], source.calendar[-1]
        table = order_table(source)
        with_table = timed(lambda: refem.backtest_stock_daily(
            SYMBOL, table, first, last, init_cash=100_000_000, broker_fee_percent=0.015, logger=logger))
        with_function = timed(lambda: refem.backtest_stock_daily(
            SYMBOL, order_function, first, last, init_cash=100_000_000, broker_fee_percent=0.015, logger=logger))
        print(f"{days:>6} {with_table / days * 1e6:>13.1f} us {with_function / days * 1e6:>15.1f} us")


if __name__ == "__main__":
    main()
