"""Backtests against a service some way off: requests made and wall time per round trip.

Every price request opens its own connection, and a backtest asks for one
stock's prices on every run day (a portfolio for every stock it holds), so
against a distant service the round trip sets the pace. Two one-year runs go
through devtools.relay in front of the local service, which holds every
exchange for the round trip given (and a connection's first bytes one more,
for the TCP handshake):

- one stock (005930) with an order function, a trade every twentieth day;
- ten stocks bought on the first day, half of each sold half-way (an order table).

The service and the relay run in processes of their own, as a real service
would, so that their work does not share this process's interpreter. The
requests are counted as tulvan sends them, the connections by the relay, and
this process's CPU time per request (tulvan with requests' HTTPS client) is
shown beside the wall time; the rest is the service's time and the round trips.
The stock-code lists are fetched once before the runs, as a process does once.

The runs trust the service by its CA alone, as the tests do, and then (at the
round trips --user-trust-round-trips-ms gives) by a user's trust store: certifi's
bundle, what requests trusts without a bundle variable, with the service's CA
added. What the store costs is this process's CPU per request, which the round
trip does not change.

    python -m bench.remote [--round-trips-ms 0 20] [--user-trust-round-trips-ms 0]
"""

import argparse
import contextlib
import logging
import os
import subprocess
import sys
import tempfile
import time

import pandas as pd

from tulvan.analysis.stock.backtest import portfolio, refem
from tulvan.data import _core_
from tulvan.data.stock import symbol

from bench.trust import LOCAL, USER, trust_stores

CREDENTIALS = ("bench-id", "bench-key")
STOCK = "005930"
PORTFOLIO = ["005930", "000660", "105560", "015760", "071050", "005380", "051910", "000250", "091990", "086520"]
QUIET = logging.WARNING  # refusals only, no line per day


def trade_every_twentieth_day(symbol, date, df_result, df_position, logger):
    day = len(df_result)
    return 10 if day % 40 == 0 else -10 if day % 40 == 20 else 0


def one_stock(start, middle, end):
    return refem.backtest_stock_daily(STOCK, trade_every_twentieth_day, start, end, init_cash=10_000_000,
                                      loglevel=QUIET)


def ten_stocks(start, middle, end):
    orders = pd.DataFrame({
        "DATE": [start] * len(PORTFOLIO) + [middle] * len(PORTFOLIO),
        "SYMBOL": PORTFOLIO * 2,
        "ORDER": [20] * len(PORTFOLIO) + [-10] * len(PORTFOLIO),
    })
    return portfolio.backtest_stock_port_daily(orders, start, end, init_cash=100_000_000, loglevel=QUIET)


@contextlib.contextmanager
def process(args, setting):
    """A devtools process, the settings it exports (read up to `setting`), and its last lines once stopped."""
    proc = subprocess.Popen([sys.executable, "-m", *args], stdout=subprocess.PIPE, text=True)
    settings, last = {}, []
    try:
        while setting not in settings:
            line = proc.stdout.readline()
            if not line:
                raise RuntimeError(f"{args[0]} stopped before it printed {setting}")
            if line.startswith("export "):
                name, _, value = line.split()[1].partition("=")
                settings[name] = value
        yield settings, last
    finally:
        proc.terminate()
        last.extend(proc.stdout.read().splitlines())
        proc.wait(timeout=20)


class Counted:
    """tulvan's post, counting the requests sent."""

    def __init__(self, post):
        self.post, self.count = post, 0

    def __call__(self, *args, **kwargs):
        self.count += 1
        return self.post(*args, **kwargs)


def main():
    parser = argparse.ArgumentParser(prog="python -m bench.remote", description=__doc__.splitlines()[0])
    parser.add_argument("--round-trips-ms", type=float, nargs="+", default=[0.0, 20.0])
    parser.add_argument("--user-trust-round-trips-ms", type=float, nargs="*", default=[0.0],
                        help="round trips at which the runs go again trusting a user's store")
    parser.add_argument("--days", type=int, default=250, help="trading days of each run, up to the latest")
    args = parser.parse_args()

    service_args = ("devtools.market_service", "--api-id", CREDENTIALS[0], "--api-key", CREDENTIALS[1])
    with process(service_args, "TULVAN_API_KEY") as (service, _), tempfile.TemporaryDirectory() as folder:
        stores = trust_stores(service["REQUESTS_CA_BUNDLE"], folder)
        os.environ["REQUESTS_CA_BUNDLE"] = stores[LOCAL]
        os.environ["TULVAN_API_ID"], os.environ["TULVAN_API_KEY"] = CREDENTIALS
        _core_.API_URL = f"https://{service['TULVAN_API_HOST']}"
        symbol.symbol_stock()
        dates = refem.daily_stock(STOCK)["DATE"].iloc[-args.days:]
        period = (dates.iloc[0], dates.iloc[len(dates) // 2], dates.iloc[-1])
        runs = [(f"one stock, order function, {len(dates)} days", one_stock),
                (f"{len(PORTFOLIO)} stocks, order table, {len(dates)} days", ten_stocks)]
        upstream = service["TULVAN_API_HOST"].rpartition(":")[2]
        post = _core_.post = Counted(_core_.post)

        print("through a loopback relay of the local HTTPS service, each in its own process")
        print(f"{'run':<38}{'trust store':<20}{'round trip':>11}{'requests':>10}{'connections':>13}{'wall':>9}"
              f"{'per request':>13}{'tulvan CPU':>13}")
        for round_trip in sorted({*args.round_trips_ms, *args.user_trust_round_trips_ms}):
            trusts = [store for store, round_trips in ((LOCAL, args.round_trips_ms),
                                                       (USER, args.user_trust_round_trips_ms))
                      if round_trip in round_trips]
            results = []
            relay_args = ("devtools.relay", upstream, "--round-trip-ms", str(round_trip))
            with process(relay_args, "TULVAN_API_HOST") as (relay, last):
                _core_.API_URL = f"https://{relay['TULVAN_API_HOST']}"
                for store in trusts:
                    os.environ["REQUESTS_CA_BUNDLE"] = stores[store]
                    for name, run in runs:
                        post.count = 0
                        start, cpu = time.perf_counter(), time.process_time()
                        run(*period)
                        results.append((name, store, post.count, time.perf_counter() - start,
                                        time.process_time() - cpu))
            connections = int(last[-1].split()[1])  # "# N connections relayed"
            for name, store, requests, wall, cpu in results:
                print(f"{name:<38}{store:<20}{round_trip:>8g} ms{requests:>10,}{'':>13}{wall:>8.1f}s"
                      f"{wall / requests * 1e3:>10.1f} ms{cpu / requests * 1e3:>10.1f} ms")
            print(f"{'':<58}{'':>11}{'':>10}{connections:>13,}  (all runs)", flush=True)


if __name__ == "__main__":
    main()
