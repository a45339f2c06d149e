"""One stock: backtest_stock_daily from an order table against backtesting.py.

The same orders (about one every 25 trading days, buys and partial sells, never
short) on the same closes, traded at the close without fees, in the same
process; both must end with the same final equity before anything is timed.
tulvan's prices come from the in-memory source (bench.prices), whose own time
is measured and taken out: what remains is everything tulvan does per call
(the order table's checks, one price request per run day and the reading of
its reply, the simulated days with their closing log line each, the result
table). backtesting.py is handed its price table; its run includes the
statistics it always computes. Best of --repeat runs each, alternately.

    python -m bench.backtest [--days 2500] [--orders 100] [--repeat 20]
"""

import argparse
import os
import time

os.environ.setdefault("TQDM_DISABLE", "1")  # backtesting.py's progress bar, off for both its cost and the output

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from backtesting import Backtest, Strategy  # noqa: E402

from bench.prices import PriceSource, quiet_logger  # noqa: E402
from tulvan.analysis.stock.backtest import refem  # noqa: E402

SYMBOL = "005930"
INIT_CASH = 1_000_000_000
SEED = 17


def random_orders(days: int, count: int, rng: np.random.Generator) -> dict[int, int]:
    """Signed quantities by day position: buys, and sells of part of the holding.

    Neither the first day nor the last: backtesting.py asks its strategy from
    the second day on and fills an order at the next day's turn."""
    positions = np.sort(rng.choice(np.arange(1, days - 1), count, replace=False))
    orders, held = {}, 0
    for position in positions:
        quantity = int(rng.integers(1, 50))
        if held > 0 and rng.random() < 0.5:
            quantity = -int(rng.integers(1, held + 1))
        held += quantity
        orders[int(position)] = quantity
    return orders


def peer_run(closes: np.ndarray, calendar: pd.DatetimeIndex, orders: dict[int, int]):
    class Replay(Strategy):
        def init(self):
            pass

        def next(self):
            quantity = orders.get(len(self.data) - 1)
            if quantity:
                (self.buy if quantity > 0 else self.sell)(size=abs(quantity))

    data = pd.DataFrame({column: closes.astype(float) for column in ("Open", "High", "Low", "Close")},
                        index=calendar)
    backtest = Backtest(data, Replay, cash=INIT_CASH, commission=0, trade_on_close=True, finalize_trades=False)
    return lambda: backtest.run()["Equity Final [$]"]


def best_of(runs: int, jobs: dict) -> dict:
    """The shortest time of each job over `runs` rounds, the jobs taking turns."""
    best = dict.fromkeys(jobs, float("inf"))
    for _ in range(runs):
        for name, job in jobs.items():
            began = time.perf_counter()
            job()
            best[name] = min(best[name], time.perf_counter() - began)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--days", type=int, default=2500)
    parser.add_argument("--orders", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=20)
    arguments = parser.parse_args()

    source = PriceSource(arguments.days)
    orders = random_orders(arguments.days, arguments.orders, np.random.default_rng(SEED))
    calendar = source.calendar
    table = pd.DataFrame({"DATE": calendar[list(orders)], "ORDER": list(orders.values())})
    refem.daily_stock = source
    refem._get_stock_symbols = lambda: frozenset({SYMBOL})
    logger = quiet_logger()

    def ours():
        return refem.backtest_stock_daily(SYMBOL, table, calendar[0], calendar[-1], init_cash=INIT_CASH,
                                          logger=logger)

    peer = peer_run(source.closes(SYMBOL), calendar, orders)
    equity, peer_equity = ours()["TOTAL_VALUE"].iloc[-1], peer()
    if equity != peer_equity:
        raise SystemExit(f"the final equity differs: tulvan {equity:,} backtesting.py {peer_equity:,.0f}")

    # the price source's own share of one run, taken out of tulvan's time
    source.calls = 0
    source.seconds = 0.0
    ours()
    source_share, requests = source.seconds, source.calls
    best = best_of(arguments.repeat, {"tulvan": ours, "backtesting.py": peer})
    tulvan = best["tulvan"] - source_share

    print(f"one stock, {arguments.days:,} trading days, {len(orders)} orders, {requests} price requests; "
          f"best of {arguments.repeat}; final equity {equity:,} in both")
    print(f"  {'':<34}{'time':>10}{'ratio':>9}")
    print(f"  {'backtesting.py':<34}{best['backtesting.py'] * 1e3:>8.2f}ms{1:>8.1f}x")
    print(f"  {'tulvan backtest_stock_daily':<34}{tulvan * 1e3:>8.2f}ms{best['backtesting.py'] / tulvan:>8.1f}x"
          f"   (price source {source_share * 1e3:.2f} ms taken out)")


if __name__ == "__main__":
    main()
