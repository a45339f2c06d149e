"""What editors and type checkers see: the py.typed marker and the stubs written at build time.

A type checker is run here as a user would run it, on a user's script against
the installed package.
"""

import importlib
import importlib.machinery
import importlib.metadata
import importlib.resources
import pkgutil
import subprocess
import sys
from pathlib import Path

import pytest

import tulvan

USER_SCRIPT = """\
import pandas as pd

import tulvan as tl

df = tl.daily_stock("005930", "20220101", "20221231")
tl.rsi(df)
tl.sma(df, 20)
orders = pd.DataFrame({"DATE": ["20220103", "20220110"], "ORDER": [10, -10]})
tl.backtest_stock_daily("005930", orders, init_cash=1_000_000)
"""

# (script name, the user's script with one line changed, what the checker says about it)
BAD_CALLS = [
    ("code_as_int", ("tl.daily_stock(\"005930\", ", "tl.daily_stock(5930, "),
     'Argument 1 to "daily_stock" has incompatible type "int"; expected "str"'),
    ("length_as_text", ("tl.sma(df, 20)", 'tl.sma(df, "20")'),
     'Argument 2 to "sma" has incompatible type "str"; expected "int"'),
    ("cash_as_text", ("init_cash=1_000_000", 'init_cash="a lot"'),
     'Argument "init_cash" to "backtest_stock_daily" has incompatible type "str"; expected "int"'),
]


def extension_modules():
    modules = [
        importlib.import_module(info.name)
        for info in pkgutil.walk_packages(tulvan.__path__, "tulvan.")
        if not info.name.rpartition(".")[2].startswith("lib")  # the shared nanobind runtime
    ]
    return [module for module in modules if module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))]


@pytest.fixture(scope="session")
def mypy_report(tmp_path_factory):
    """mypy's lines about each script, run once over the user's script and its bad variants."""
    folder = tmp_path_factory.mktemp("user")
    scripts = {"user": USER_SCRIPT}
    for name, (before, after), _ in BAD_CALLS:
        assert before in USER_SCRIPT
        scripts[name] = USER_SCRIPT.replace(before, after)
    for name, text in scripts.items():
        (folder / f"{name}.py").write_text(text)
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", str(folder / "cache"),
         *(f"{name}.py" for name in scripts)],
        cwd=folder, capture_output=True, text=True, timeout=300)
    assert result.returncode in (0, 1), result.stderr
    report = {name: [] for name in scripts}
    for line in result.stdout.splitlines():
        report[line.partition(".py:")[0]].append(line)
    return report


def test_the_users_script_type_checks(mypy_report):
    assert mypy_report["user"] == []


@pytest.mark.parametrize("name, message", [(name, message) for name, _, message in BAD_CALLS])
def test_a_wrong_argument_type_is_flagged(mypy_report, name, message):
    assert len(mypy_report[name]) == 1 and message in mypy_report[name][0], mypy_report[name]


def test_every_extension_module_has_its_stub_beside_it():
    modules = extension_modules()
    assert "tulvan.analysis.stock.ta.moving_average._direl" in {module.__name__ for module in modules}
    missing = [module.__name__ for module in modules
               if not Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi").is_file()]
    assert missing == []


def test_the_package_is_marked_typed():
    assert importlib.resources.files("tulvan").joinpath("py.typed").is_file()


@pytest.fixture(scope="session")
def stubtest_allowlist(tmp_path_factory):
    path = tmp_path_factory.mktemp("stubtest") / "allowlist.txt"
    path.write_text(
        # a functools.cache wrapper is typed as taking any hashable arguments
        "tulvan.data.stock.symbol.*\n"
        "tulvan._utils._get_stock_symbols\n"
    )
    return path


def test_the_stubs_match_the_modules_at_run_time(tmp_path, stubtest_allowlist):
    """mypy's stubtest: every name, parameter, default and __all__ of each stub against the loaded module."""
    config = tmp_path / "mypy.ini"
    # plotly ships no type information: its names are Any in the stubs
    config.write_text(f"[mypy]\ncache_dir = {tmp_path / 'cache'}\n[mypy-plotly.*]\nignore_missing_imports = True\n")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "tulvan", "--ignore-missing-stub", "--mypy-config-file", str(config),
         "--allowlist", str(stubtest_allowlist)],
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_root_has_no_attribute_it_does_not_define():
    # __version__ is looked up when asked for; any other missing name is still missing
    assert not hasattr(tulvan, "no_such_name")
    with pytest.raises(AttributeError, match="module 'tulvan' has no attribute 'no_such_name'"):
        tulvan.no_such_name


def test_pip_show_states_the_version_licence_and_authors():
    distribution = importlib.metadata.distribution("tulvan")
    metadata = distribution.metadata
    assert tulvan.__version__ == metadata["Version"]
    assert metadata["License-Expression"] == "MIT" and metadata["Author"] and metadata["Summary"]
    assert "Typing :: Typed" in metadata.get_all("Classifier")
    # the package's licence and the vendored JSON reader's, both shipped
    assert metadata.get_all("License-File") == ["LICENSE", "src/native/yyjson/LICENSE"]
    assert all("MIT License" in distribution.read_text(f"licenses/{name}") for name in metadata.get_all("License-File"))
