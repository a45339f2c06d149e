"""What editors and type checkers see: the py.typed marker and the stubs written at build time.

The type checkers are run here as a user would run them, on a user's scripts
against the installed package: the README's examples, a script that uses each
result shape of the backtests, a script of queries and a backtest, one with an
order function of each form, one updating a backtest day by day, and wrong
variants of these. The scripts are
devtools/wheel_check.py's, which runs the same checks on the built wheel.
"""

import importlib
import importlib.machinery
import importlib.util
import importlib.metadata
import importlib.resources
import pkgutil
import subprocess
import sys
from pathlib import Path

import pytest

import tulvan
from devtools.wheel_check import (
    CLEAN,
    MISTAKES,
    MYPY_CONFIG,
    STUBTEST_ALLOWLIST,
    flagged_line,
    mypy_errors,
    pyright_errors,
    typing_scripts,
)


def extension_modules():
    modules = [
        importlib.import_module(info.name)
        for info in pkgutil.walk_packages(tulvan.__path__, "tulvan.")
        if not info.name.rpartition(".")[2].startswith("lib")  # the shared nanobind runtime
    ]
    return [module for module in modules if module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))]


@pytest.fixture(scope="session")
def checked(tmp_path_factory):
    """Each checker's errors about each script, each checker run once over all of them."""
    scripts = typing_scripts()
    return {"mypy": mypy_errors(sys.executable, tmp_path_factory.mktemp("mypy"), scripts),
            "pyright": pyright_errors(sys.executable, tmp_path_factory.mktemp("pyright"), scripts)}


@pytest.mark.parametrize("checker", ["mypy", "pyright"])
@pytest.mark.parametrize("script", CLEAN)
def test_the_users_scripts_type_check(checked, checker, script):
    assert checked[checker][script] == []


@pytest.mark.parametrize("checker", ["mypy", "pyright"])
@pytest.mark.parametrize("mistake", MISTAKES, ids=lambda mistake: mistake.name)
def test_a_wrong_script_is_flagged_on_its_line(checked, checker, mistake):
    errors = checked[checker][mistake.name]
    assert errors and {line for line, _ in errors} == {flagged_line(mistake)}, errors
    assert any(getattr(mistake, checker) in text for _, text in errors), errors


@pytest.mark.parametrize("script", ["result_shapes", "stock_orders", "portfolio_orders", "day_by_day"])
def test_the_typed_scripts_run(tmp_path, script):
    """What the checkers pass runs: each result is, at run time, the shape its overload declares, the order
    functions typed as the stubs say are taken by the runs, and the tables an update hands back go in again."""
    path = tmp_path / f"{script}.py"
    path.write_text(typing_scripts()[script], encoding="utf-8")
    result = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr


def test_every_extension_module_has_its_stub_beside_it():
    modules = extension_modules()
    assert "tulvan.analysis.stock.ta.moving_average._direl" in {module.__name__ for module in modules}
    missing = [module.__name__ for module in modules
               if not Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi").is_file()]
    assert missing == []


def test_the_package_is_marked_typed():
    assert importlib.resources.files("tulvan").joinpath("py.typed").is_file()


def python_modules():
    """The package's Python modules other than its initialisers."""
    return [info.name for info in pkgutil.walk_packages(tulvan.__path__, "tulvan.")
            if not info.ispkg and importlib.util.find_spec(info.name).origin.endswith(".py")]


def test_the_stubs_match_the_modules_at_run_time(tmp_path):
    """mypy's stubtest: every name, parameter, default and __all__ of each stub against the loaded module, and no
    public name of a module left out of its stub.

    The editable install leaves the Python modules in the source tree, beside no stub, where mypy does not look
    for them: they are left out here (wheel_check checks them on the installed wheel)."""
    (tmp_path / "mypy.ini").write_text(MYPY_CONFIG)
    (tmp_path / "allowlist.txt").write_text(STUBTEST_ALLOWLIST + "".join(f"{name}\n" for name in python_modules()))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "tulvan", "--mypy-config-file", "mypy.ini", "--allowlist",
         "allowlist.txt", "--ignore-unused-allowlist"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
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
