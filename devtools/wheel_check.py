"""make wheel-check: the package as a user gets it from `pip install` of the checkout.

Builds the wheel as pip does for a user (isolated: only the build requirements
installed, in a build folder of its own, so the checkout's build/ stays as it
was), checks what it holds, installs it into a new plain environment and uses
it there: `pip show`, a query and a backtest against the local service, and the
type checkers on the installed package: mypy's stubtest (each stub against its
module), mypy --strict over the package, pyright's type completeness of the
public names, and mypy --strict and pyright on a user's scripts: the README's
examples, a script using each result shape, one of queries and a backtest, one
with an order function of each form and one updating a backtest day by day
(each passes), and wrong variants of these (wrong argument types, a misnamed
order function, one asking for a date-time, a single-stock result or an
update's position table used without its None check: each flagged on its
line). Takes a few minutes; every step prints what it found, and the first
failure stops it.

    python -m devtools.wheel_check [--keep DIR]

The scripts and checker runs here are shared with tests/test_typing.py, which
runs them against the editable build.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import tomllib
import zipfile
from pathlib import Path, PurePosixPath
from typing import NamedTuple

from devtools.market_service import MarketService

ROOT = Path(__file__).resolve().parent.parent
SOURCES = (".c", ".cpp", ".h", ".hpp")
CREDENTIALS = ("wheel-id", "wheel-key")

USE = """\
import pandas as pd
import tulvan as tl

df = tl.daily_stock("005930", "20240102", "20240329")
df = tl.sma(tl.rsi(df), 20)
orders = pd.DataFrame({"DATE": ["20240103", "20240304"], "ORDER": [10, -10]})
result = tl.backtest_stock_daily("005930", orders, "20240102", "20240329", init_cash=10_000_000, loglevel=30)
print(tl.__version__, len(df), list(df.columns[-2:]), int(result["TOTAL_VALUE"].iloc[-1]))
"""

# ---------------------------------------------------------------- what the type checkers are given

USER_SCRIPT = """\
import pandas as pd

import tulvan as tl

df = tl.daily_stock("005930", "20220101", "20221231")
tl.rsi(df)
tl.sma(df, 20)
market = tl.get_stock_market("005930")
orders = pd.DataFrame({"DATE": ["20220103", "20220110"], "ORDER": [10, -10]})
tl.backtest_stock_daily("005930", orders, init_cash=1_000_000)
"""

# An order function of each form, as a user writes it: the checkers hold it to the names the run checks, the
# types it hands over and the answer it takes back. Run, each goes through: the stock-code list leaves out
# "999999", for which the single-stock run gives None in place of its result.
STOCK_ORDERS = """\
import datetime
import logging

import pandas as pd

import tulvan as tl


def order(symbol: str, date: datetime.date, df_result: pd.DataFrame, df_position: pd.DataFrame,
          logger: logging.Logger, lot: int = 10) -> int:
    \"\"\"Buys a lot on Mondays and sells the whole holding on Fridays.\"\"\"
    if date.weekday() == 0:
        return lot
    return -int(df_position["QTY"].sum()) if date.weekday() == 4 else 0


for code in ("005930", "999999"):
    df_result = tl.backtest_stock_daily(code, order, "20230102", "20230131", init_cash=10_000_000, loglevel=40)
    if df_result is None:
        print(code, "is not a listed stock code")
        continue
    print(code, int(df_result["TOTAL_VALUE"].iloc[-1]))
"""

# The update day by day, each day's tables handed back in: a position table comes back where one was given, and
# for "999999", outside the stock-code list, none (None) where none was.
DAY_BY_DAY = """\
import tulvan as tl

for code in ("005930", "999999"):
    df_result, df_position = tl.backtest_update_stock_daily(code, 10, "2023-01-02", init_cash=1_000_000, loglevel=40)
    for day, order in (("2023-01-03", 0), ("2023-01-04", -5)):
        df_result, df_position = tl.backtest_update_stock_daily(code, order, day, df_result, df_position, loglevel=40)
    if df_position is None:
        print(code, "is not a listed stock code")
        continue
    print(code, int(df_position["QTY"].sum()), int(df_result["TOTAL_VALUE"].iloc[-1]))
"""

PORTFOLIO_ORDERS = """\
import datetime
import logging

import pandas as pd

import tulvan as tl

# a rough price of each stock: the quantity is a budget over it, a fraction the run truncates
PRICES = {"005930": 81_000, "000660": 120_000, "005380": 190_000, "051910": 650_000, "105560": 62_000}


def monthly(date: datetime.date, dict_df_result: dict[str, pd.DataFrame], dict_df_position: dict[str, pd.DataFrame],
            logger: logging.Logger, budget: float = 1_000_000.0) -> list[tuple[str, float]] | None:
    \"\"\"On the first run day of each month, about `budget` won of each stock; no order on the other days.\"\"\"
    total = dict_df_result.get("TOTAL")
    if total is not None and total["DATE"].iloc[-1].month == date.month:
        return None
    return [(code, budget / price) for code, price in PRICES.items()]


results = tl.backtest_stock_port_daily(monthly, "20230102", "20230228", init_cash=100_000_000, loglevel=40)
print(int(results["TOTAL"]["TOTAL_VALUE"].iloc[-1]))
"""


class Mistake(NamedTuple):
    """A correct script made wrong: each checker flags the one line that holds `flagged`, and no other."""

    name: str
    script: str                        # the correct script it is made from
    edits: tuple[tuple[str, str], ...]  # each text of that script and what replaces it, wherever it stands
    flagged: str
    mypy: str                          # part of what each checker says on that line
    pyright: str


MISTAKES = [
    Mistake("code_as_int", "user", (('tl.daily_stock("005930", ', "tl.daily_stock(5930, "),), "tl.daily_stock(5930, ",
            'Argument 1 to "daily_stock" has incompatible type "int"; expected "str"',
            'Argument of type "Literal[5930]" cannot be assigned to parameter "symbol" of type "str"'),
    Mistake("length_as_text", "user", (("tl.sma(df, 20)", 'tl.sma(df, "20")'),), 'tl.sma(df, "20")',
            'Argument 2 to "sma" has incompatible type "str"; expected "int"',
            'Argument of type "Literal[\'20\']" cannot be assigned to parameter "length" of type "int"'),
    # the memoised queries keep their parameters
    Mistake("market_code_as_int", "user", (('get_stock_market("005930")', "get_stock_market(5930)"),),
            "get_stock_market(5930)",
            'Argument 1 to "__call__" of "_CachedFunction" has incompatible type "int"; expected "str"',
            'Argument of type "Literal[5930]" cannot be assigned to parameter "symbol" of type "str"'),
    # the runs are overloaded on their result flags: no overload takes a text for the cash
    Mistake("cash_as_text", "user", (("init_cash=1_000_000", 'init_cash="a lot"'),), 'init_cash="a lot"',
            'No overload variant of "backtest_stock_daily" matches argument types "str", "DataFrame", "str"',
            'No overloads for "backtest_stock_daily" match the provided arguments'),
    # an order function whose parameter the run does not know by that name
    Mistake("order_misnamed", "stock_orders",
            (("date: datetime.date", "day: datetime.date"), ("date.weekday()", "day.weekday()")),
            "tl.backtest_stock_daily(code, order, ",
            'No overload variant of "backtest_stock_daily" matches argument types "str", '
            '"Callable[[str, date, DataFrame, DataFrame, Logger, int], int]"',
            'Parameter name mismatch: "date" versus "day"'),
    Mistake("port_order_misnamed", "portfolio_orders",
            (("date: datetime.date", "day: datetime.date"), ("date.month", "day.month")),
            "tl.backtest_stock_port_daily(monthly, ",
            'No overload variant of "backtest_stock_port_daily" matches argument types "Callable[[date, ',
            'Parameter name mismatch: "date" versus "day"'),
    # an order function that asks for more than the calendar date it is handed
    Mistake("order_given_datetime", "stock_orders", (("date: datetime.date", "date: datetime.datetime"),),
            "tl.backtest_stock_daily(code, order, ",
            'No overload variant of "backtest_stock_daily" matches argument types "str", '
            '"Callable[[str, datetime, DataFrame, DataFrame, Logger, int], int]"',
            '"date" is not assignable to "datetime"'),
    Mistake("port_order_given_datetime", "portfolio_orders", (("date: datetime.date", "date: datetime.datetime"),),
            "tl.backtest_stock_port_daily(monthly, ",
            'No overload variant of "backtest_stock_port_daily" matches argument types "Callable[[datetime, ',
            '"date" is not assignable to "datetime"'),
    # a single-stock result used as if the code were always listed
    Mistake("result_unchecked", "stock_orders",
            (('    if df_result is None:\n        print(code, "is not a listed stock code")\n        continue\n', ""),),
            'int(df_result["TOTAL_VALUE"]',
            'Value of type "DataFrame | None" is not indexable',
            'Object of type "None" is not subscriptable'),
    # the update's position table used as if one had been handed in
    Mistake("position_unchecked", "day_by_day",
            (('    if df_position is None:\n        print(code, "is not a listed stock code")\n        continue\n',
              ""),),
            'int(df_position["QTY"]',
            'Value of type "DataFrame | None" is not indexable',
            'Object of type "None" is not subscriptable'),
]

RESULT_SHAPES = '''\
"""Each result shape of the four runs, as the type checkers read it and as the run returns it."""

import logging
from typing import assert_type

import pandas as pd

import tulvan as tl

Tables = dict[str, pd.DataFrame]
# a single-stock run's table: None for a code outside the stock-code list
Table = pd.DataFrame | None


def shaped[T](result: T, *kinds: str) -> T:
    """The result, once the types of its items (or its own) are found to be `kinds`."""
    items = result if isinstance(result, tuple) else (result,)
    assert [type(item).__name__ for item in items] == list(kinds), (kinds, items)
    return result


code, unlisted, first, last = "005930", "999999", "20230102", "20230104"
orders = pd.DataFrame({"DATE": [first], "ORDER": [10]})
port_orders = pd.DataFrame({"DATE": [first], "SYMBOL": [code], "ORDER": [10]})
cash = 10_000_000
flag = len(orders) > 1  # a flag known only when the script runs: False

assert_type(shaped(tl.backtest_stock_daily(code, orders, first, last, cash), "DataFrame"), Table)
assert_type(shaped(tl.backtest_stock_daily(code, orders, first, last, cash, return_position=True),
                   "DataFrame", "DataFrame"), tuple[Table, Table])
assert_type(shaped(tl.backtest_stock_daily(code, orders, first, last, cash, return_logger=True),
                   "DataFrame", "Logger"), tuple[Table, logging.Logger])
assert_type(shaped(tl.backtest_stock_daily(code, orders, first, last, cash, return_position=True, return_logger=True),
                   "DataFrame", "DataFrame", "Logger"), tuple[Table, Table, logging.Logger])
assert_type(shaped(tl.backtest_stock_daily(code, orders, first, last, cash, return_position=flag), "DataFrame"),
            Table | tuple[Table, Table] | tuple[Table, logging.Logger] | tuple[Table, Table, logging.Logger])
assert_type(shaped(tl.backtest_stock_daily(unlisted, orders, first, last, cash), "NoneType"), Table)
assert_type(shaped(tl.backtest_stock_daily(unlisted, orders, first, last, cash, return_position=True,
                                           return_logger=True),
                   "NoneType", "NoneType", "Logger"), tuple[Table, Table, logging.Logger])

# the update hands a position table back where one was given; where none was, None for a code outside the list
df_result, df_position = shaped(tl.backtest_update_stock_daily(code, 10, first, init_cash=cash),
                                "DataFrame", "DataFrame")
assert_type(df_result, pd.DataFrame)
assert_type(df_position, Table)
assert_type(shaped(tl.backtest_update_stock_daily(code, 0, last, df_result, df_position), "DataFrame", "DataFrame"),
            tuple[pd.DataFrame, Table])
assert df_position is not None
position: pd.DataFrame = df_position
assert_type(shaped(tl.backtest_update_stock_daily(code, 0, last, df_result, position), "DataFrame", "DataFrame"),
            tuple[pd.DataFrame, pd.DataFrame])
assert_type(shaped(tl.backtest_update_stock_daily(code, 0, last, df_result, position, return_logger=True),
                   "DataFrame", "DataFrame", "Logger"), tuple[pd.DataFrame, pd.DataFrame, logging.Logger])
assert_type(shaped(tl.backtest_update_stock_daily(code, 0, last, df_position=position), "DataFrame", "DataFrame"),
            tuple[pd.DataFrame, pd.DataFrame])
assert_type(shaped(tl.backtest_update_stock_daily(code, date=last, df_position=position, return_logger=True),
                   "DataFrame", "DataFrame", "Logger"), tuple[pd.DataFrame, pd.DataFrame, logging.Logger])
assert_type(shaped(tl.backtest_update_stock_daily(unlisted, 1, last, df_result, position), "DataFrame", "DataFrame"),
            tuple[pd.DataFrame, pd.DataFrame])
assert_type(shaped(tl.backtest_update_stock_daily(unlisted, 1, first), "DataFrame", "NoneType"),
            tuple[pd.DataFrame, Table])
assert_type(shaped(tl.backtest_update_stock_daily(unlisted, 1, last, df_result, None, return_logger=True),
                   "DataFrame", "NoneType", "Logger"), tuple[pd.DataFrame, Table, logging.Logger])
# a flag known only as a bool: the declared union, the position as it may be, a table given or not
assert_type(shaped(tl.backtest_update_stock_daily(code, 0, last, df_result, position, return_logger=flag),
                   "DataFrame", "DataFrame"),
            tuple[pd.DataFrame, Table] | tuple[pd.DataFrame, Table, logging.Logger])

assert_type(shaped(tl.backtest_stock_port_daily(port_orders, first, last, cash), "dict"), Tables)
assert_type(shaped(tl.backtest_stock_port_daily(port_orders, first, last, cash, return_position=True),
                   "dict", "dict"), tuple[Tables, Tables])
assert_type(shaped(tl.backtest_stock_port_daily(port_orders, first, last, cash, return_logger=True),
                   "dict", "Logger"), tuple[Tables, logging.Logger])
assert_type(shaped(tl.backtest_stock_port_daily(port_orders, first, last, cash, return_position=True,
                                                return_logger=True),
                   "dict", "dict", "Logger"), tuple[Tables, Tables, logging.Logger])

results, positions = shaped(tl.backtest_update_stock_port_daily([(code, 10)], first, init_cash=cash), "dict", "dict")
assert_type(results, Tables)
assert_type(shaped(tl.backtest_update_stock_port_daily([], last, results, positions, return_logger=True),
                   "dict", "dict", "Logger"), tuple[Tables, Tables, logging.Logger])
assert_type(tl.backtest_stats_stock_daily(results["TOTAL"]), pd.Series)
'''

# stubtest: the shared nanobind runtime is a library beside the modules, not a module
STUBTEST_ALLOWLIST = "tulvan.libtulvan_nanobind\n"
# plotly ships no type information: its names are Any in the stubs
MYPY_CONFIG = "[mypy]\n[mypy-plotly.*]\nignore_missing_imports = True\n"


def readme_examples(readme: Path = ROOT / "README.md") -> str:
    """The README's Python blocks, one after another, as the one script they make."""
    return "\n\n".join(re.findall(r"^```python\n(.*?)^```", readme.read_text(encoding="utf-8"), re.M | re.S))


def typing_scripts() -> dict[str, str]:
    """The scripts the type checkers are run over: the README's examples, each result shape, the user's script and
    the order functions of each form, and the wrong variants of these."""
    scripts = {"readme": readme_examples(), "result_shapes": RESULT_SHAPES, "user": USER_SCRIPT,
               "stock_orders": STOCK_ORDERS, "portfolio_orders": PORTFOLIO_ORDERS, "day_by_day": DAY_BY_DAY}
    for mistake in MISTAKES:
        text = scripts[mistake.script]
        for before, after in mistake.edits:
            assert before in text, (mistake.name, before)
            text = text.replace(before, after)
        scripts[mistake.name] = text
    return scripts


# the scripts the checkers pass without an error
CLEAN = ["readme", "result_shapes", "user", "stock_orders", "portfolio_orders", "day_by_day"]


def flagged_line(mistake: Mistake) -> int:
    """The line of the wrong script that each checker must flag."""
    [number] = [number for number, line in enumerate(typing_scripts()[mistake.name].splitlines(), 1)
                if mistake.flagged in line]
    return number


def write_scripts(folder: Path, scripts: dict[str, str]) -> list[str]:
    for name, text in scripts.items():
        (folder / f"{name}.py").write_text(text, encoding="utf-8")
    return [f"{name}.py" for name in scripts]


def mypy_errors(python: str, folder: Path, scripts: dict[str, str]) -> dict[str, list[tuple[int, str]]]:
    """mypy --strict's errors about each script, (line, message) (its notes left out), run once over all of them."""
    files = write_scripts(folder, scripts)
    result = subprocess.run([python, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                             str(folder / ".mypy_cache"), *files], cwd=folder, capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise RuntimeError(f"mypy failed:\n{result.stdout}{result.stderr}")
    errors = {name: [] for name in scripts}
    for line in result.stdout.splitlines():
        name, _, rest = line.partition(".py:")
        number, _, message = rest.partition(": error: ")
        if message:
            errors.setdefault(name, []).append((int(number), message))
    return errors


def pyright_errors(python: str, folder: Path, scripts: dict[str, str]) -> dict[str, list[tuple[int, str]]]:
    """pyright's errors about each script, (line, message), run once over all of them."""
    files = write_scripts(folder, scripts)
    result = subprocess.run([python, "-m", "pyright", "--outputjson", "--pythonpath", python, *files],
                            cwd=folder, capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise RuntimeError(f"pyright failed:\n{result.stdout}{result.stderr}")
    errors = {name: [] for name in scripts}
    for diagnostic in json.loads(result.stdout)["generalDiagnostics"]:
        if diagnostic["severity"] == "error":
            errors.setdefault(Path(diagnostic["file"]).stem, []).append(
                (diagnostic["range"]["start"]["line"] + 1, diagnostic["message"]))
    return errors


# ---------------------------------------------------------------- the steps


def run(*args, **kwargs) -> str:
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, args))}\n{result.stdout}{result.stderr}")
    return result.stdout


def check(condition: bool, what: str, detail="") -> None:
    if not condition:
        sys.exit(f"FAILED: {what}{': ' if detail else ''}{detail}")
    print(f"ok: {what}")


def check_wheel(wheel: Path) -> None:
    names = [PurePosixPath(name) for name in zipfile.ZipFile(wheel).namelist()]
    package = [name for name in names if name.parts[0] == "tulvan"]
    sources = [str(name) for name in package if name.suffix in SOURCES]
    check(not sources, "no C or C++ source in the wheel", sources[:5])
    modules = [name for name in package if name.suffix == ".so" and not name.name.startswith("lib")]
    stubs = {name for name in package if name.suffix == ".pyi"}
    unstubbed = [str(m) for m in modules if m.with_name(m.name.split(".")[0] + ".pyi") not in stubs]
    check(modules and not unstubbed, f"a stub beside each of the {len(modules)} extension modules", unstubbed[:5])
    packages = [name.parent for name in package if name.name == "__init__.py"]
    check(all(p / "__init__.pyi" in stubs for p in packages), f"re-exports stubbed in each of {len(packages)} packages")
    check(PurePosixPath("tulvan/py.typed") in names, "py.typed in the wheel")
    licences = [name for name in names if "licenses" in name.parts]
    check(len(licences) == 2, "the package's licence and the vendored reader's", [str(n) for n in licences])


def build_caches() -> dict[Path, int]:
    """The checkout's CMake caches (the editable build's), each with the time it was last written."""
    return {path: path.stat().st_mtime_ns for path in (ROOT / "build").glob("*/CMakeCache.txt")}


def check_the_package_types(python: str, work: Path) -> None:
    """stubtest, mypy --strict and pyright's completeness report on the installed package."""
    (work / "mypy.ini").write_text(MYPY_CONFIG)
    (work / "allowlist.txt").write_text(STUBTEST_ALLOWLIST)
    stubtest = subprocess.run([python, "-m", "mypy.stubtest", "tulvan", "--mypy-config-file", "mypy.ini",
                               "--allowlist", "allowlist.txt"], cwd=work, capture_output=True, text=True)
    check(stubtest.returncode == 0, "stubtest: every stub matches its module, no name left out",
          stubtest.stdout + stubtest.stderr)
    strict = subprocess.run([python, "-m", "mypy", "--strict", "--config-file", "mypy.ini", "-p", "tulvan"],
                            cwd=work, capture_output=True, text=True)
    check(strict.returncode == 0, "mypy --strict over the installed package", strict.stdout + strict.stderr)
    # --ignoreexternal: the completeness of tulvan's own names, not that of pandas' stubs; --verifytypes finds
    # the package through the `python` on PATH (it ignores --pythonpath)
    on_path = {**os.environ, "PATH": f"{Path(python).parent}{os.pathsep}{os.environ.get('PATH', '')}"}
    report = subprocess.run([python, "-m", "pyright", "--verifytypes", "tulvan", "--ignoreexternal"],
                            cwd=work, env=on_path, capture_output=True, text=True)
    score = re.search(r"Type completeness score: ([\d.]+)%", report.stdout)
    check(score is not None and float(score.group(1)) == 100.0 and report.returncode == 0,
          f"pyright --verifytypes: {score.group(1) if score else '?'}% of the public names typed", report.stdout)


def check_the_users_scripts(python: str, work: Path) -> None:
    """mypy --strict and pyright over the README's examples, each result shape and the user's scripts."""
    scripts = typing_scripts()
    for checker, errors in (("mypy", mypy_errors(python, work, scripts)),
                            ("pyright", pyright_errors(python, work, scripts))):
        for name in CLEAN:
            check(errors[name] == [], f"{checker}: {name}.py type-checks", errors[name])
        for mistake in MISTAKES:
            found = errors[mistake.name]
            message = getattr(mistake, checker)
            check(found and {line for line, _ in found} == {flagged_line(mistake)}
                  and any(message in text for _, text in found),
                  f"{checker}: {mistake.name}.py flagged on line {flagged_line(mistake)} alone: {message}", found)


def main() -> None:
    parser = argparse.ArgumentParser(prog="python -m devtools.wheel_check", description=__doc__.splitlines()[0])
    parser.add_argument("--keep", type=Path, help="work in this directory and leave it (default: a temporary one)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="wheel-check-") as temporary:
        work = args.keep or Path(temporary)
        work.mkdir(parents=True, exist_ok=True)
        python = run(str(ROOT / "tools" / "find-python")).strip()

        print("building the wheel (isolated, as pip install does) ...", flush=True)
        caches = build_caches()
        run(sys.executable, "-m", "pip", "wheel", "--quiet", "--no-deps", "--wheel-dir", str(work / "dist"), str(ROOT))
        [wheel] = (work / "dist").glob("tulvan-*.whl")
        check(build_caches() == caches, "the checkout's own build folder left as it was")
        check_wheel(wheel)

        print("installing it into a plain environment ...", flush=True)
        venv = work / "venv"
        run(python, "-m", "venv", str(venv))
        user_python = str(venv / "bin" / "python")
        pip = [user_python, "-m", "pip", "--disable-pip-version-check", "--quiet"]
        groups = tomllib.loads((ROOT / "pyproject.toml").read_text())["dependency-groups"]["test"]
        checkers = [pin for pin in groups if pin.startswith(("mypy", "pandas-stubs", "pyright"))]
        run(*pip, "install", "--upgrade", "pip>=25.1")  # the pip that shows a licence expression
        run(*pip, "install", str(wheel), *checkers)
        installed = Path(run(user_python, "-c", "import tulvan; print(tulvan.__path__[0])").strip())
        sources = [str(p) for p in installed.rglob("*") if p.suffix in SOURCES]
        check(not sources, "no C or C++ source installed", sources[:5])
        check((installed / "py.typed").is_file(), "py.typed installed")
        shown = run(*pip[:-1], "show", "tulvan")
        check(all(field in shown for field in ("Version: ", "License-Expression: MIT", "Author: ", "Summary: ")),
              "pip show states the version, licence, authors and description", shown)

        with MarketService(*CREDENTIALS) as service:
            environment = {"PATH": "/usr/bin:/bin", "TULVAN_API_HOST": service.host,
                           "REQUESTS_CA_BUNDLE": service.ca_file,
                           "TULVAN_API_ID": CREDENTIALS[0], "TULVAN_API_KEY": CREDENTIALS[1]}
            used = run(user_python, "-c", USE, env=environment, cwd=work)
            check("['RSI_14', 'SMA_20']" in used, "a query, indicators and a backtest against the local service",
                  used.strip())

        print("type-checking the installed package and a user's scripts ...", flush=True)
        check_the_package_types(user_python, work)
        check_the_users_scripts(user_python, work)
    print("the wheel holds what runs, with its types")


if __name__ == "__main__":
    main()
