"""The data path against the plain route, on large tick replies of the local service.

call_api with the tick column table (what trade_stock runs) against what one writes
by hand on the same reply: requests.post(...).json(), pd.DataFrame(records), rename,
astype, sort. Each step is timed apart, both routes in the same run, alternately:

- request: the HTTPS round trip, body read (call_api's post never follows a
  redirect and reads the body against its deadline);
- parse, table: requests' JSON reader, then pd.DataFrame(records); call_api
  reads the body straight into typed columns, one step (timed on a fetched answer);
- format: rename, select, astype, sort against format_columns;
- whole: from the request to the formatted table.

The replies are the service's tick day, the same for every run (its data are drawn
from fixed seeds); the service keeps a reply encoded, so the request is the round
trip, not the service's JSON writer.

Then a small request (one week of one stock's prices, as a backtest makes one per
day) by trust store, both routes alternated: the local service's CA alone, as the
tests trust it, and certifi's bundle with that CA added, as a user without a bundle
variable trusts the service (requests' default bundle and the service's CA). Loading
a bundle of a hundred-odd certificates is dearer than the rest of such a request.

    python -m bench.data [RECORDS ...] [--repeat N] [--trust-repeat N]
"""

import argparse
import os
import statistics
import tempfile
import time

import numpy as np
import pandas as pd
import requests

from devtools.market_service import MarketService
from tulvan.data import _core_, call_api, format_columns
from tulvan.data.stock import nalum

from bench.trust import trust_stores

SYMBOL = "005930"
PATH = "/stock/m001/tick_info"
CREDENTIALS = ("bench-id", "bench-key")
TICKS = [  # field code, column, type: trade_stock's column table
    ("F16013", "SYMBOL", "string"), ("F16604", "SERIAL", np.int64), ("F15312", "SESSION", np.int64),
    ("F30612", "TIME", np.int64), ("F30613", "PRICE", np.int64), ("F30615", "CHG", np.int64),
    ("F30616", "CHG_PCT", np.float64), ("F30614", "CHG_TYPE", np.int64), ("F30618", "VOLUME", np.int64),
    ("F30617", "VOLUME_ACC", np.int64), ("F15023", "AMOUNT_ACC", np.int64), ("F15022", "TRADE_TYPE", np.int64),
    ("F14501", "ASK", np.int64), ("F14531", "BID", np.int64), ("F14511", "ASKQTY", np.int64),
    ("F14541", "BIDQTY", np.int64), ("F15028", "MARKETCAP", np.int64),
]
STEPS = ("request", "parse", "table", "parse + table", "format", "whole")
DAILY_PATH = "/stock/m001/hist_info"
WEEK = {"jcode": SYMBOL, "sdate": "20230102", "edate": "20230106"}


class Routes:
    """Both routes on the first `records` ticks of the day, step by step."""

    def __init__(self, service: MarketService, records: int):
        self.form = {"jcode": SYMBOL, "dcnt": str(records), "order": "ASC"}
        self.url = f"https://{service.host}{PATH}"
        self.posted = {"cust_id": CREDENTIALS[0], "auth_key": CREDENTIALS[1], **self.form}

    # ------------------------------------------------------------ the plain route

    def plain_request(self):
        return requests.post(self.url, data=self.posted, timeout=_core_.API_TIMEOUT)

    @staticmethod
    def plain_format(table):
        names = {code: name for code, name, _ in TICKS}
        types = {name: column_type for _, name, column_type in TICKS}
        return table.rename(columns=names)[list(types)].astype(types).sort_values("SERIAL", ignore_index=True)

    def plain_whole(self):
        return self.plain_format(pd.DataFrame(self.plain_request().json()["results"]))

    # ------------------------------------------------------------ call_api

    def request(self):
        return _core_.post(self.url, data=self.posted, timeout=_core_.API_TIMEOUT)

    def reply_table(self, answer):
        """call_api's reading of an answer already fetched: its post hands that answer back."""
        post = _core_.post
        _core_.post = lambda url, data, timeout: answer
        try:
            return call_api(PATH, self.form)
        finally:
            _core_.post = post

    def whole(self):
        return call_api(PATH, self.form, column_info=TICKS, sort_key="SERIAL")


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def measure(routes: Routes, repeat: int) -> dict[str, tuple[list[float], list[float]]]:
    """Seconds per step and run: (the plain route's, call_api's); None where a route has no such step."""
    times = {step: ([], []) for step in STEPS}
    for _ in range(repeat):
        plain, fast = {}, {}
        plain["request"], answer = timed(routes.plain_request)
        plain["parse"], reply = timed(answer.json)
        plain["table"], table = timed(lambda: pd.DataFrame(reply["results"]))
        plain["parse + table"] = plain["parse"] + plain["table"]
        plain["format"], _ = timed(lambda: routes.plain_format(table))
        plain["whole"], _ = timed(routes.plain_whole)

        fast["request"], answer = timed(routes.request)
        fast["parse + table"], table = timed(lambda: routes.reply_table(answer))
        fast["format"], _ = timed(lambda: format_columns(table, TICKS, "SERIAL"))
        fast["whole"], _ = timed(routes.whole)
        for step in STEPS:
            times[step][0].append(plain[step])
            times[step][1].append(fast.get(step))
    return times


def check_same_tables(routes: Routes, records: int):
    """Both routes, and trade_stock itself, give one table: the figures compare like with like."""
    ours = routes.whole()
    pd.testing.assert_frame_equal(ours, routes.plain_whole(), check_exact=True)
    pd.testing.assert_frame_equal(ours, nalum.trade_stock(SYMBOL, records, "open"), check_exact=True)


def report(records: int, size: int, times, repeat: int):
    print(f"\n{records:,} tick records, {size / 1e6:.1f} MB of JSON; median of {repeat} runs")
    print(f"{'step':<15}{'plain route':>14}{'call_api':>12}{'ratio':>9}")
    for step in STEPS:
        plain, fast = times[step]
        plain_ms = statistics.median(plain) * 1e3
        if fast[0] is None:
            print(f"{step:<15}{plain_ms:>11.1f} ms{'':>12}{'':>9}")
            continue
        fast_ms = statistics.median(fast) * 1e3
        print(f"{step:<15}{plain_ms:>11.1f} ms{fast_ms:>9.1f} ms{plain_ms / fast_ms:>8.1f}x")


def measure_trust(service: MarketService, stores: dict[str, str], repeat: int) -> dict[str, tuple[list, list]]:
    """Seconds per request of one week's prices, by trust store: (the plain route's, call_api's), all alternated."""
    url = f"https://{service.host}{DAILY_PATH}"
    posted = {"cust_id": CREDENTIALS[0], "auth_key": CREDENTIALS[1], **WEEK}
    times = {store: ([], []) for store in stores}
    try:
        for _ in range(repeat):
            for store, bundle in stores.items():
                os.environ["REQUESTS_CA_BUNDLE"] = bundle
                plain, _ = timed(lambda: requests.post(url, data=posted, timeout=_core_.API_TIMEOUT).json())
                fast, _ = timed(lambda: call_api(DAILY_PATH, WEEK))
                times[store][0].append(plain)
                times[store][1].append(fast)
    finally:
        os.environ["REQUESTS_CA_BUNDLE"] = service.ca_file
    return times


def report_trust(times, repeat: int):
    print(f"\none week of prices per request, by trust store; median of {repeat} runs, alternated")
    print(f"{'trust store':<22}{'plain route':>14}{'call_api':>12}{'ratio':>9}")
    for store, (plain, fast) in times.items():
        plain_ms, fast_ms = statistics.median(plain) * 1e3, statistics.median(fast) * 1e3
        print(f"{store:<22}{plain_ms:>11.1f} ms{fast_ms:>9.1f} ms{plain_ms / fast_ms:>8.1f}x")


def main():
    parser = argparse.ArgumentParser(prog="python -m bench.data", description=__doc__.splitlines()[0])
    parser.add_argument("records", type=int, nargs="*", default=[100_000], help="tick records per reply")
    parser.add_argument("--repeat", type=int, default=5, help="runs per size (the median is shown)")
    parser.add_argument("--trust-repeat", type=int, default=60, help="small requests per trust store and route")
    args = parser.parse_args()

    with MarketService(*CREDENTIALS, tick_count=max(args.records)) as service:
        _core_.API_URL = f"https://{service.host}"
        os.environ["REQUESTS_CA_BUNDLE"] = service.ca_file
        os.environ["TULVAN_API_ID"], os.environ["TULVAN_API_KEY"] = CREDENTIALS
        print(f"call_api against requests + pandas {pd.__version__}, local HTTPS service on loopback")
        for records in args.records:
            routes = Routes(service, records)
            check_same_tables(routes, records)  # also makes the day and keeps its reply encoded
            size = len(routes.request().content)
            report(records, size, measure(routes, args.repeat), args.repeat)
        with tempfile.TemporaryDirectory(prefix="bench-trust-") as folder:
            stores = trust_stores(service.ca_file, folder)
            report_trust(measure_trust(service, stores, args.trust_repeat), args.trust_repeat)


if __name__ == "__main__":
    main()
