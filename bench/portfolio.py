"""Portfolio: backtest_stock_port_daily from an order table, and vectorbt's from_orders.

Every trading day a tenth of the stocks get an order (a buy, or the sale of part
of the holding, never short), with ample cash and no fees, so that both engines
run every order; both must end with the same final value. tulvan's prices come
from the in-memory source (bench.prices), whose own time is measured and taken
out: what remains is what the run itself does per stock and day. A run makes
a price request per stock per day (the day's update of an ordered stock, the
carrying forward of every other one); those requests are counted.

Beside it, at a shorter period (--stepwise-days), the same kind of run made the
way the run worked before: the day function applied day by day, every stock's
tables read and built again each day. vectorbt takes its whole order matrix at
once, with cash sharing; its first call compiles its kernels.

Last, at --function-days, the same orders handed over by an order function
against the order table's run, with orders every day and one day in twenty
(--only-function runs that alone, without the peers).

    python -m bench.portfolio [STOCKS ...] [--days 2500] [--stepwise-days 250]
"""

import argparse
import logging
import time

import numpy as np
import pandas as pd

from bench.prices import PriceSource, quiet_logger
from tulvan.analysis.stock.backtest import portfolio, refem

CALENDAR_SYMBOL = "005930"
INIT_CASH = 10**12
SEED = 23


def random_orders(source: PriceSource, codes: list[str], rng: np.random.Generator) -> pd.DataFrame:
    held = dict.fromkeys(codes, 0)
    rows = []
    for date in source.calendar:
        for code in rng.choice(codes, size=max(1, len(codes) // 10), replace=False):
            quantity = int(rng.integers(1, 20))
            if held[code] > 0 and rng.random() < 0.5:
                quantity = -int(rng.integers(1, held[code] + 1))
            held[code] += quantity
            rows.append((date, str(code), quantity))
    return pd.DataFrame(rows, columns=["DATE", "SYMBOL", "ORDER"])


def market(days: int, count: int):
    """The price source, in both backtest modules, with `count` stocks besides the calendar's."""
    source = PriceSource(days, keep_answers=False)
    codes = [f"{100000 + i:06d}" for i in range(count)]
    symbols = frozenset(codes) | {CALENDAR_SYMBOL}
    for module in (refem, portfolio):
        module.daily_stock = source
        module._get_stock_symbols = lambda: symbols
    return source, codes


def tulvan_run(source: PriceSource, orders, logger: logging.Logger):
    """One run of an order table or function: its final value, whole time, the source's share, its requests."""
    source.calls, source.seconds = 0, 0.0
    began = time.perf_counter()
    results = portfolio.backtest_stock_port_daily(orders, source.calendar[0], source.calendar[-1],
                                                  init_cash=INIT_CASH, logger=logger)
    elapsed = time.perf_counter() - began
    return int(results["TOTAL"]["TOTAL_VALUE"].iloc[-1]), elapsed, source.seconds, source.calls


def function_run(source: PriceSource, table: pd.DataFrame, logger: logging.Logger):
    """tulvan_run with the table's orders given by an order function, which looks at nothing else."""
    by_day = {day.date(): list(zip(rows["SYMBOL"], rows["ORDER"].tolist()))
              for day, rows in table.groupby("DATE")}

    def order(date, dict_df_result, dict_df_position, logger):
        return by_day.get(date)

    return tulvan_run(source, order, logger)


def sparse_orders(table: pd.DataFrame, every: int) -> pd.DataFrame:
    """The table's orders on one trading day in `every` only."""
    days = table["DATE"].drop_duplicates().sort_values()
    return table[table["DATE"].isin(days.iloc[::every])]


def function_against_table(count: int, days: int, rng: np.random.Generator, logger: logging.Logger):
    """The order function's run against the order table's, on the same orders, in one process.

    Each ratio is measured twice, with the price source's time included (as a user's run pays for its
    requests) and taken out; best of three alternating runs each."""
    source, codes = market(days, count)
    table = random_orders(source, codes, rng)
    print(f"order function against order table, {count} stocks, {days} days, the same orders and final value; "
          "best of 3")
    print(f"  {'orders':<40}{'table':>10}{'function':>10}{'ratio':>8}{'ratio, source out':>19}")
    for name, orders in (("a tenth of the stocks every day", table),
                         ("a tenth of the stocks one day in twenty", sparse_orders(table, 20))):
        runs = {"table": [], "function": []}
        for _ in range(3):
            runs["table"].append(tulvan_run(source, orders, logger))
            runs["function"].append(function_run(source, orders, logger))
        values = {run[0] for form in runs.values() for run in form}
        if len(values) != 1:
            raise SystemExit(f"the order function's run ends elsewhere than the order table's: {values}")
        whole = {form: min(run[1] for run in form_runs) for form, form_runs in runs.items()}
        own = {form: min(run[1] - run[2] for run in form_runs) for form, form_runs in runs.items()}
        print(f"  {name:<40}{whole['table']:>9.2f}s{whole['function']:>9.2f}s"
              f"{whole['function'] / whole['table']:>7.2f}x{own['function'] / own['table']:>18.2f}x")


def stepwise(run):
    """`run` with the day function called for each day, as the run worked before."""
    day = portfolio.backtest_update_stock_port_daily
    portfolio.backtest_update_stock_port_daily = lambda **kwargs: day(**kwargs)
    try:
        return run()
    finally:
        portfolio.backtest_update_stock_port_daily = day


def vectorbt_runs(source: PriceSource, codes: list[str], table: pd.DataFrame):
    """from_orders with cash sharing on the same closes and orders: its final value, first and warm call."""
    import vectorbt as vbt

    closes = pd.DataFrame({code: source.closes(code) for code in codes}, index=source.calendar).astype(float)
    sizes = table.pivot(index="DATE", columns="SYMBOL", values="ORDER").reindex(index=closes.index, columns=codes)
    times = []
    for _ in range(2):
        began = time.perf_counter()
        run = vbt.Portfolio.from_orders(closes, sizes.astype(float), direction="longonly", init_cash=INIT_CASH,
                                        cash_sharing=True, group_by=True, call_seq="auto", freq="1D")
        value = run.final_value()
        times.append(time.perf_counter() - began)
    return round(float(value)), times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("stocks", type=int, nargs="*", default=[20, 100])
    parser.add_argument("--days", type=int, default=2500)
    parser.add_argument("--stepwise-days", type=int, default=250)
    parser.add_argument("--function-days", type=int, default=250,
                        help="the period of the order function's run against the order table's")
    parser.add_argument("--only-function", action="store_true",
                        help="only the order function's run against the order table's (no peers needed)")
    arguments = parser.parse_args()
    logger = quiet_logger()
    rng = np.random.default_rng(SEED)
    if arguments.only_function:
        for count in arguments.stocks:
            function_against_table(count, arguments.function_days, rng, logger)
        return

    print("portfolio, a tenth of the stocks ordered each day; the price source's time taken out. Speed-up: "
          "tulvan's runs against the day by day run of the same form, vectorbt against tulvan's order table run")
    print(f"  {'':<44}{'stocks':>7}{'days':>7}{'run':>10}{'per stock-day':>15}{'requests':>10}{'speed-up':>9}")
    for count in arguments.stocks:
        source, codes = market(arguments.days, count)
        table = random_orders(source, codes, rng)
        value, elapsed, spent, requests = tulvan_run(source, table, logger)

        short = market(arguments.stepwise_days, count)[0]
        short_table = table[table["DATE"] <= short.calendar[-1]]
        fast = tulvan_run(short, short_table, logger)
        before = stepwise(lambda: tulvan_run(short, short_table, logger))
        if fast[0] != before[0]:
            raise SystemExit(f"the day by day run ends elsewhere: {before[0]:,} against {fast[0]:,}")
        before_per_day = (before[1] - before[2]) / (count * arguments.stepwise_days)

        with_function = function_run(short, short_table, logger)
        function_before = stepwise(lambda: function_run(short, short_table, logger))
        if with_function[0] != fast[0] or function_before[0] != fast[0]:
            raise SystemExit("the order function's runs end elsewhere than the order table's")

        peer_value, peer_times = vectorbt_runs(source, codes, table)
        if peer_value != value:
            raise SystemExit(f"the final value differs: tulvan {value:,} vectorbt {peer_value:,}")

        def line(name, days, seconds, baseline, calls=""):
            per_day = seconds / (count * days)
            print(f"  {name:<44}{count:>7}{days:>7}{seconds:>9.2f}s{per_day * 1e6:>13.2f}us{calls:>10}"
                  f"{baseline / per_day:>8.1f}x")

        def ours_line(name, days, run, baseline):
            line(name, days, run[1] - run[2], baseline, f"{run[3]:,}")

        short_days = arguments.stepwise_days
        function_before_per_day = (function_before[1] - function_before[2]) / (count * short_days)
        ours_line("order table, day by day (as before)", short_days, before, before_per_day)
        ours_line("order table, backtest_stock_port_daily", arguments.days, (value, elapsed, spent, requests),
                  before_per_day)
        ours_line("order function, day by day (as before)", short_days, function_before, function_before_per_day)
        ours_line("order function, backtest_stock_port_daily", short_days, with_function, function_before_per_day)
        ours_per_day = (elapsed - spent) / (count * arguments.days)
        line("vectorbt from_orders, first call", arguments.days, peer_times[0], ours_per_day)
        line("vectorbt from_orders, warm call", arguments.days, peer_times[1], ours_per_day)
        print(f"  final value {value:,} in each; the price source took {spent / (count * arguments.days) * 1e6:.2f} "
              f"us per stock-day besides")
    for count in arguments.stocks:
        function_against_table(count, arguments.function_days, rng, logger)


if __name__ == "__main__":
    main()
