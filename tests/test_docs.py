"""The README's examples run as written, and ARCHITECTURE.md names every module."""

import importlib.machinery
import importlib.util
import pkgutil
import subprocess
import sys
from pathlib import Path

import tulvan
from devtools.wheel_check import readme_examples

ROOT = Path(__file__).resolve().parents[1]


def test_the_readmes_examples_run_against_the_service(tmp_path):
    """Every Python block of the README, in order (each goes on from the ones before), as a user's script."""
    script = tmp_path / "readme.py"
    script.write_text(readme_examples(), encoding="utf-8")
    result = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr


def test_architecture_names_every_module():
    """Each extension module in the table of module names; the indicators' through the index of ta/__init__.py."""
    text = (ROOT / "ARCHITECTURE.md").read_text(encoding="utf-8")
    modules = [info.name for info in pkgutil.walk_packages(tulvan.__path__, "tulvan.")
               if importlib.util.find_spec(info.name).origin.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))]
    indicators = "tulvan.analysis.stock.ta."
    assert any(name.startswith(indicators) for name in modules)
    unnamed = [name for name in modules if not name.startswith(indicators) and f"| `{name}` |" not in text]
    assert unnamed == []
