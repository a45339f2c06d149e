"""The README's examples run as written, ARCHITECTURE.md names every module, the run functions'
documentation names their parameters, and every documented default is the signature's."""

import importlib.machinery
import importlib.util
import inspect
import pkgutil
import re
import subprocess
import sys
from pathlib import Path

import pytest

import tulvan
from devtools.wheel_check import readme_examples
from doc_lines import stated_defaults
from tulvan.analysis.stock.backtest import portfolio, refem

ROOT = Path(__file__).resolve().parents[1]
NATIVE_RUNTIME = "tulvan.libtulvan_nanobind"  # nanobind's runtime: a library, not a module
NativeFunction = type(refem.backtest_stock_daily)


def extension_modules():
    return [info.name for info in pkgutil.walk_packages(tulvan.__path__, "tulvan.")
            if importlib.util.find_spec(info.name).origin.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))]


def test_the_readmes_examples_run_against_the_service(tmp_path):
    """Every Python block of the README, in order (each goes on from the ones before), as a user's script."""
    script = tmp_path / "readme.py"
    script.write_text(readme_examples(), encoding="utf-8")
    result = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr


def test_architecture_names_every_module():
    """Each extension module in the table of module names; the indicators' through the index of ta/__init__.py."""
    text = (ROOT / "ARCHITECTURE.md").read_text(encoding="utf-8")
    modules = extension_modules()
    indicators = "tulvan.analysis.stock.ta."
    assert any(name.startswith(indicators) for name in modules)
    unnamed = [name for name in modules if not name.startswith(indicators) and f"| `{name}` |" not in text]
    assert unnamed == []


RUNS = [refem.backtest_update_stock_daily, refem.backtest_stock_daily, portfolio.backtest_update_stock_port_daily,
        portfolio.backtest_stock_port_daily]
# the parameters all four take alike
SHARED = ["broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick", "use_notadj", "logger",
          "logname", "logpath", "loglevel", "return_logger"]


def param_lines(function):
    """Each ":param <type> <name>: ..." line of the documentation, by name, in order."""
    return {name: line for line, name in re.findall(r"^(:param .+? (\w+): .+)$", function.__doc__, re.MULTILINE)}


@pytest.mark.parametrize("function", RUNS, ids=lambda function: function.__name__)
def test_a_run_documents_each_parameter_in_order(function):
    assert list(param_lines(function)) == list(inspect.signature(function).parameters)


@pytest.mark.parametrize("name", SHARED)
def test_the_runs_document_a_shared_parameter_alike(name):
    assert len({param_lines(function)[name] for function in RUNS}) == 1


def functions_documenting_a_default():
    """Every native function of every extension module whose documentation mentions a default."""
    for name in extension_modules():
        if name == NATIVE_RUNTIME:
            continue
        for attribute, value in vars(importlib.import_module(name)).items():
            function = getattr(value, "__wrapped__", value)  # the memoised code lists
            if type(function) is NativeFunction and function.__module__ == name and "디폴트" in (function.__doc__ or ""):
                yield pytest.param(function, id=f"{name}.{attribute}")


@pytest.mark.parametrize("function", functions_documenting_a_default())
def test_each_documented_default_is_the_signatures(function):
    parameters = inspect.signature(function).parameters
    for name, stated in stated_defaults(function).items():
        default = parameters[name].default
        assert (stated, type(stated) is bool) == (default, type(default) is bool), name
