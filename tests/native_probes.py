"""The test-only native modules (tests/native/), which `make test` builds into <build dir>/test-modules."""

import importlib.machinery
import importlib.util
import sys
from pathlib import Path


def load_probe(name):
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    build = Path(__file__).resolve().parents[1] / "build"
    paths = sorted(build.glob(f"*/test-modules/{name}{suffix}"), key=lambda path: path.stat().st_mtime)
    if not paths:
        raise ImportError(f"{name} is not built: `make test` builds it under {build}/<wheel tag>/test-modules")
    spec = importlib.util.spec_from_file_location(name, paths[-1])
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module  # pickling by reference imports it by name
    spec.loader.exec_module(module)
    return module
