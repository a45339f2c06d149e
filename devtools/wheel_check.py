"""make wheel-check: the package as a user gets it from `pip install` of the checkout.

Builds the wheel as pip does for a user (isolated: only the build requirements
installed), checks what it holds, installs it into a new plain environment and
uses it there: `pip show`, a query and a backtest against the local service, and
mypy on a user's script (the script passes, its three wrong calls are flagged).
Takes a few minutes; every step prints what it found, and the first failure
stops it.

    python -m devtools.wheel_check [--keep DIR]
"""

import argparse
import subprocess
import sys
import tempfile
import tomllib
import zipfile
from pathlib import Path, PurePosixPath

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

USER_SCRIPT = """\
import pandas as pd

import tulvan as tl

df = tl.daily_stock("005930", "20220101", "20221231")
tl.rsi(df)
tl.sma(df, 20)
orders = pd.DataFrame({"DATE": ["20220103"], "ORDER": [10]})
tl.backtest_stock_daily("005930", orders, init_cash=1_000_000)
"""
BAD_CALLS = [  # the user's script with one call made wrong, and the checker's word for it
    ('tl.daily_stock("005930", ', "tl.daily_stock(5930, ",
     'Argument 1 to "daily_stock" has incompatible type "int"; expected "str"'),
    ("tl.sma(df, 20)", 'tl.sma(df, "20")', 'Argument 2 to "sma" has incompatible type "str"; expected "int"'),
    ("init_cash=1_000_000", 'init_cash="a lot"',
     'Argument "init_cash" to "backtest_stock_daily" has incompatible type "str"; expected "int"'),
]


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


def main() -> None:
    parser = argparse.ArgumentParser(prog="python -m devtools.wheel_check", description=__doc__.splitlines()[0])
    parser.add_argument("--keep", type=Path, help="work in this directory and leave it (default: a temporary one)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="wheel-check-") as temporary:
        work = args.keep or Path(temporary)
        work.mkdir(parents=True, exist_ok=True)
        python = run(str(ROOT / "tools" / "find-python")).strip()

        print("building the wheel (isolated, as pip install does) ...", flush=True)
        # a build directory of its own: the checkout's build/ belongs to the editable build
        run(sys.executable, "-m", "pip", "wheel", "--quiet", "--no-deps", "--wheel-dir", str(work / "dist"),
            "--config-settings", f"build-dir={work / 'build'}", str(ROOT))
        [wheel] = (work / "dist").glob("tulvan-*.whl")
        check_wheel(wheel)

        print("installing it into a plain environment ...", flush=True)
        venv = work / "venv"
        run(python, "-m", "venv", str(venv))
        pip = [str(venv / "bin" / "python"), "-m", "pip", "--disable-pip-version-check", "--quiet"]
        groups = tomllib.loads((ROOT / "pyproject.toml").read_text())["dependency-groups"]["test"]
        checkers = [pin for pin in groups if pin.startswith(("mypy", "pandas-stubs"))]
        run(*pip, "install", "--upgrade", "pip>=25.1")  # the pip that shows a licence expression
        run(*pip, "install", str(wheel), *checkers)
        installed = Path(run(str(venv / "bin" / "python"), "-c", "import tulvan; print(tulvan.__path__[0])").strip())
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
            used = run(str(venv / "bin" / "python"), "-c", USE, env=environment, cwd=work)
            check("['RSI_14', 'SMA_20']" in used, "a query, indicators and a backtest against the local service",
                  used.strip())

        print("type-checking a user's script with mypy ...", flush=True)
        scripts = {"user": USER_SCRIPT}
        for number, (before, after, _) in enumerate(BAD_CALLS):
            scripts[f"bad{number}"] = USER_SCRIPT.replace(before, after)
        for name, text in scripts.items():
            (work / f"{name}.py").write_text(text)
        result = subprocess.run([str(venv / "bin" / "python"), "-m", "mypy", "--strict", "--no-error-summary",
                                 *(f"{name}.py" for name in scripts)], cwd=work, capture_output=True, text=True)
        lines = result.stdout.splitlines()
        check(not [line for line in lines if line.startswith("user.py")], "the user's script type-checks", lines)
        for number, (_, _, message) in enumerate(BAD_CALLS):
            flagged = [line for line in lines if line.startswith(f"bad{number}.py")]
            check(len(flagged) == 1 and message in flagged[0], f"flagged: {message}", flagged)
    print("the wheel holds what runs, with its types")


if __name__ == "__main__":
    main()
