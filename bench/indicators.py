"""Every indicator wrapper against the library called directly, on one synthetic price table.

    python -m bench.indicators [ROWS]      (2,500 rows unless given; fixed seed)

Four timings per indicator, each the best of several interleaved rounds:
  library   the library function called on the table's series, as the wrapper
            calls it (tests/ta_reference.py says how), nothing else;
  wrapper   the tulvan function with the reference row's arguments (its
            defaults where they compute something);
  floor     df.copy() and the library call: the least any wrapper can cost,
            since the convention copies the table before anything else (and
            then still has to build the table it returns);
  plain     the convention written in plain pandas: copy the table, call the
            library, then pd.concat([df, result], axis=1) or df[name] = result.
"wrapper / library" is what a user pays over the bare call: the copy of the
table and the new joined table are part of it. "floor / library" is the part
of that the mandated copy alone takes. "wrapper / plain" is our own cost:
binding, lookups, gathering the arguments and the join (below 1 where the
engine joins faster than concat). The crossing signals call no library: their
"library" is the same rule written in pandas.

Last, the engine alone: one wrapper with the table, the library and pandas
stood in by an object that answers at once, against the same steps written as
a Python function.
"""

import argparse
import gc
import statistics
import sys
import time
import warnings

import pandas as pd

import tulvan.analysis.stock.ta as indicators
from tests.ta_reference import CASES, JOINED, price_table

SEED = 5930
BATCH_SECONDS = 0.01  # one timed batch; each indicator's call count is fitted to it
ROUNDS = 7


def table_for(case, rows):
    df = price_table(rows, SEED)
    return df.set_index("DATE") if case.table == "dated" else df


def computes(case):
    try:
        case.expected(table_for(case, 60))
    except Exception:  # the library's refusal: hl2 and its kind name no columns by default
        return False
    return True


def benchmark_cases():
    """Per indicator, its reference row with the defaults, or the first one that computes something."""
    chosen = {}
    for case in CASES:
        current = chosen.get(case.function)
        if (current is None or (current.kwargs and not case.kwargs)) and computes(case):
            chosen[case.function] = case
    return [chosen[name] for name in indicators.__all__]


def crossing_flags(df, kwargs):
    """The crossing rule in pandas, as the wrapper applies it: up where a rises above b; down is up of -a and -b."""
    a = df[kwargs.get("column_a", kwargs.get("column"))]
    b = df[kwargs["column_b"]] if "column_b" in kwargs else pd.Series(float(kwargs["value"]), index=a.index)

    def rises(a, b):
        return (a > b) & (a.shift(1) <= b.shift(1))

    return rises(a, b), rises(-a, -b)


def the_four_calls(case, df):
    """The library alone, the wrapper, the floor (copy and library) and the plain-pandas convention."""
    wrapper = getattr(indicators, case.function)
    if case.oracle is None:
        return ((lambda: case.library_call(df)), (lambda: wrapper(df, **case.kwargs)),
                (lambda: case.library_call(df.copy())), (lambda: case.expected(df)))

    def plain():
        copy = df.copy()
        up, down = crossing_flags(copy, case.kwargs)
        copy[case.kwargs.get("out_column_up", "CROSS_UP")] = up
        copy[case.kwargs.get("out_column_down", "CROSS_DOWN")] = down
        return copy

    return ((lambda: crossing_flags(df, case.kwargs)), (lambda: wrapper(df, **case.kwargs)),
            (lambda: crossing_flags(df.copy(), case.kwargs)), plain)


def seconds_per_call(run, calls):
    gc.disable()
    try:
        start = time.perf_counter()
        for _ in range(calls):
            run()
        return (time.perf_counter() - start) / calls
    finally:
        gc.enable()


def best_of_rounds(functions):
    """Per-call seconds of each function: batches interleaved round by round, the best round kept."""
    for run in functions:
        run()  # warm: first-call imports and caches
    gc.collect()
    calls = max(1, round(BATCH_SECONDS / max(seconds_per_call(run, 1) for run in functions)))
    best = [float("inf")] * len(functions)
    for _ in range(ROUNDS):
        for i, run in enumerate(functions):
            best[i] = min(best[i], seconds_per_call(run, calls))
    return best


def join_costs(rows):
    """The table's copy, and the two ways of adding one series to it: concat, and the insert the engine uses."""
    df = price_table(rows, SEED)
    series = df["CLOSE"].rename("RESULT")

    def copy_and_insert():
        copy = df.copy()
        copy.insert(len(copy.columns), "RESULT", series, allow_duplicates=True)

    return best_of_rounds([df.copy, lambda: pd.concat([df, series], axis=1), copy_and_insert])


class Nothing:
    """Stands in for the table, the library and pandas: every step answers at once."""

    def copy(self):
        return self

    def __getitem__(self, name):
        return name

    def __getattr__(self, name):
        return self.answer

    @staticmethod
    def answer(*args, **kwargs):
        return None


NOTHING = Nothing()


def python_rsi(df, column="CLOSE", length=14, scalar=100.0, drift=1, inplace=False):
    """rsi's steps as a Python function would take them, NOTHING in place of ta and pd."""
    if not inplace:
        df = df.copy()
    return NOTHING.concat([df, NOTHING.rsi(df[column], length=length, scalar=float(scalar), drift=drift)], axis=1)


def engine_alone():
    module = sys.modules[indicators.rsi.__module__]
    held = module.ta, module.pd
    module.ta = module.pd = NOTHING
    try:
        return best_of_rounds([lambda: indicators.rsi(NOTHING), lambda: python_rsi(NOTHING)])
    finally:
        module.ta, module.pd = held


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rows", nargs="?", type=int, default=2500, help="rows of the price table (default 2500)")
    rows = parser.parse_args().rows
    warnings.simplefilter("ignore")  # the library's own notices, raised alike in every call timed

    print(f"{rows} rows, seed {SEED}; microseconds per call, best of {ROUNDS} rounds")
    print(f"{'indicator':<15}{'library':>9}{'wrapper':>9}{'/library':>9}{'floor':>9}{'/library':>9}"
          f"{'plain':>9}{'/plain':>8}  result")
    ratios = {"wrapper / library": {}, "floor / library": {}, "wrapper / plain": {}}
    for case in benchmark_cases():
        df = table_for(case, rows)
        calls = the_four_calls(case, df)
        pd.testing.assert_frame_equal(calls[1](), calls[3]())  # the same table, or the figures mean nothing
        library, wrapper, floor, plain = best_of_rounds(calls)
        name = case.function
        ratios["wrapper / library"][name] = wrapper / library
        ratios["floor / library"][name] = floor / library
        ratios["wrapper / plain"][name] = wrapper / plain
        where = "joined" if case.store == JOINED and case.oracle is None else "stored"
        print(f"{name:<15}{library * 1e6:>9.0f}{wrapper * 1e6:>9.0f}{wrapper / library:>9.3f}{floor * 1e6:>9.0f}"
              f"{floor / library:>9.3f}{plain * 1e6:>9.0f}{wrapper / plain:>8.3f}  {where}")

    print()
    for label, by_name in ratios.items():
        worst = max(by_name, key=by_name.get)
        print(f"{label:<18} median {statistics.median(by_name.values()):.3f}   worst {by_name[worst]:.3f} ({worst})")
    copy, concat, insert = join_costs(rows)
    print(f"on this table alone: df.copy() {copy * 1e6:.0f} us; pd.concat([df, series], axis=1) {concat * 1e6:.0f} us;"
          f" df.copy() and df.insert(series) {insert * 1e6:.0f} us")
    native, python = engine_alone()
    print(f"the engine alone (rsi, nothing to compute): {native * 1e9:.0f} ns a call; "
          f"the same steps in a Python function {python * 1e9:.0f} ns")


if __name__ == "__main__":
    main()
