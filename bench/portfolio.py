"""Portfolio backtests of 5, 20 and 100 stocks over two years, a few orders a week.

Every other trading day one stock is bought, and sold the day after; prices
come from memory (bench.prices). Each portfolio day brings every stock table
to the portfolio's dates and sums them, so time per stock-day should stay
flat as the portfolio grows: a run's cost is linear in its stocks.
"""

import time

import pandas as pd

from bench.backtest import quiet_logger
from bench.prices import PriceSource
from tulvan.analysis.stock.backtest import portfolio, refem

DAYS = 500  # two years of trading days
STOCK_COUNTS = (5, 20, 100)
CALENDAR_SYMBOL = "005930"


def order_table(source: PriceSource, codes: list[str]) -> pd.DataFrame:
    dates, symbols, orders = [], [], []
    for day, date in enumerate(source.calendar):
        code = codes[(day // 2) % len(codes)]
        dates.append(date)
        symbols.append(code)
        orders.append(10 if day % 2 == 0 else -10)
    return pd.DataFrame({"DATE": dates, "SYMBOL": symbols, "ORDER": orders})


def main():
    logger = quiet_logger()
    source = PriceSource(DAYS)
    print(f"{'stocks':>6} {'run':>10} {'per stock-day':>15}   ({DAYS} trading days, one run each)")
    for count in STOCK_COUNTS:
        codes = [f"{100000 + i:06d}" for i in range(count)]
        symbols = frozenset(codes) | {CALENDAR_SYMBOL}
        for module in (refem, portfolio):
            module.daily_stock = source
            module._get_stock_symbols = lambda: symbols
        table = order_table(source, codes)
        start = time.perf_counter()
        portfolio.backtest_stock_port_daily(table, source.calendar[0], source.calendar[-1], init_cash=10**10,
                                            broker_fee_percent=0.015, logger=logger)
        elapsed = time.perf_counter() - start
        print(f"{count:>6} {elapsed:>8.1f} s {elapsed / (count * DAYS) * 1e6:>12.0f} us")


if __name__ == "__main__":
    main()
