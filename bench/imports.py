"""`import tulvan` against importing its dependencies alone, each in fresh processes.

The dependencies are the modules the package imports from outside itself; the
script first checks that importing them loads every module `import tulvan`
loads besides the package's own, so the difference is the package's own cost
(loading its extension modules, setting them up, running its initialisers).
The sides alternate, in an order shuffled with the seed; medians count. A third
side imports the dependencies and then the package in one process: timed part
by part, it shows the package's own cost with the machine's load weighing on
both parts alike.

By default the package is measured as a user gets it: built into a wheel,
unpacked into a throwaway environment that sees this one's dependencies and
byte-compiled there, as pip installs it. With
--here it is measured as this interpreter imports it (an editable install
adds its own finder to every import of the package).

    python -m bench.imports [--runs 21] [--seed 1] [--here]
"""

import argparse
import json
import random
import site
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

DEPENDENCIES = [
    "numpy", "pandas", "pandas.api.types", "requests", "requests.exceptions", "urllib3", "urllib3.exceptions",
    "plotly.graph_objects", "plotly.subplots", "dateutil.relativedelta", "pandas_ta_classic",
]
# Each side is a process that imports these groups of modules in turn, timing each group.
SIDES = {
    "dependencies alone": [DEPENDENCIES],
    "import tulvan": [["tulvan"]],
    "dependencies, then tulvan": [DEPENDENCIES, ["tulvan"]],
}
ROOT = Path(__file__).resolve().parents[1]

# Times each group of imports inside the process, then reports the modules
# they loaded, each with whether it is an extension module.
PROBE = """
import importlib, json, sys, time
before = set(sys.modules)
seconds = []
for group in {groups!r}:
    start = time.perf_counter()
    for name in group:
        importlib.import_module(name)
    seconds.append(time.perf_counter() - start)
loaded = {{name: getattr(sys.modules[name], "__file__", None) or "" for name in set(sys.modules) - before}}
print(json.dumps([seconds, {{name: path.endswith(".so") for name, path in loaded.items()}}]))
"""


def installed_from_wheel(directory: Path) -> str:
    """An interpreter that imports the package from its wheel, unpacked into a new environment."""
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--quiet", "--no-build-isolation", "--no-deps",
                    "--wheel-dir", str(directory), str(ROOT)], check=True)
    [wheel] = directory.glob("tulvan-*.whl")
    environment = directory / "environment"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(environment)], check=True)
    python = environment / "bin" / "python"
    packages = Path(subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                   capture_output=True, text=True, check=True).stdout.strip())
    with zipfile.ZipFile(wheel) as archive:  # a wheel without scripts installs by unpacking
        archive.extractall(packages)
    # and byte-compiling, as pip does: else every import compiles the package's Python files again
    # wherever bytecode is not written (PYTHONDONTWRITEBYTECODE)
    subprocess.run([python, "-m", "compileall", "-q", str(packages / "tulvan")], check=True)
    # this environment's dependencies, on the path without running its .pth files (the editable finder)
    (packages / "dependencies.pth").write_text("\n".join(site.getsitepackages()) + "\n")
    return str(python)


def run(python, groups):
    """([seconds each group of imports took], {module loaded: is an extension module}, seconds of the process)."""
    start = time.perf_counter()
    done = subprocess.run([python, "-c", PROBE.format(groups=groups)], capture_output=True, text=True, check=True)
    process = time.perf_counter() - start
    seconds, loaded = json.loads(done.stdout)
    return seconds, loaded, process


def is_own(name):
    return name == "tulvan" or name.startswith("tulvan.")


def own_import_times(python, runs):
    """Per module of the package, the fewest microseconds its own body took in `runs` runs (python -X importtime)."""
    times = {}
    for _ in range(runs):
        done = subprocess.run([python, "-X", "importtime", "-c", "import tulvan"], capture_output=True, text=True,
                              check=True)
        for line in done.stderr.splitlines():
            if not line.startswith("import time:") or "self [us]" in line:
                continue
            own, _, name = line[len("import time:"):].split("|")
            if is_own(name.strip()):
                times[name.strip()] = min(int(own), times.get(name.strip(), int(own)))
    return times


def measure(python, runs, seed):
    _, with_package, _ = run(python, SIDES["import tulvan"])
    _, alone, _ = run(python, SIDES["dependencies alone"])
    missing = sorted(name for name in with_package if not is_own(name) and name not in alone)
    if missing:
        print(f"the dependencies alone do not load: {', '.join(missing)}")
    own = [name for name in with_package if is_own(name)]

    rng = random.Random(seed)
    imports = {side: [] for side in SIDES}
    processes = {side: [] for side in SIDES}
    for _ in range(runs):
        order = list(SIDES)
        rng.shuffle(order)
        for side in order:
            seconds, _, process = run(python, SIDES[side])
            imports[side].append(seconds)
            processes[side].append(process)

    def median_ms(values):
        return statistics.median(values) * 1e3

    print(f"{'':34} {'import ms':>10} {'process ms':>11}   (medians of {runs} fresh processes each)")
    separate = {side: ([sum(seconds) for seconds in imports[side]], processes[side])
                for side in ("dependencies alone", "import tulvan")}
    for side, (seconds, process) in separate.items():
        print(f"{side:34} {median_ms(seconds):>10.1f} {median_ms(process):>11.1f}")
    (dependencies, dependencies_process), (package, package_process) = (
        (median_ms(seconds), median_ms(process)) for seconds, process in separate.values())
    print(f"{'ratio':34} {package / dependencies:>10.3f} {package_process / dependencies_process:>11.3f}")
    # in one process the load of the machine weighs on both parts alike
    paired = imports["dependencies, then tulvan"]
    print("in one process, the dependencies and then tulvan:")
    print(f"{'  the dependencies':34} {median_ms([first for first, _ in paired]):>10.1f}")
    print(f"{'  tulvan after them':34} {median_ms([then for _, then in paired]):>10.1f}")
    ratios = [(first + then) / first for first, then in paired]
    print(f"{'  ratio (median of the processes)':34} {statistics.median(ratios):>10.3f}")

    times = own_import_times(python, 5)
    extensions = sum(with_package[name] for name in own)
    print(f"\nthe package's {len(own)} modules ({extensions} extension modules) took "
          f"{sum(times.values()) / 1e3:.1f} ms in their own bodies (python -X importtime, best of 5); the slowest:")
    for name, microseconds in sorted(times.items(), key=lambda item: -item[1])[:8]:
        print(f"  {microseconds / 1e3:6.2f} ms  {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=21, help="fresh processes per side")
    parser.add_argument("--seed", type=int, default=1, help="seed of the order the sides run in")
    parser.add_argument("--here", action="store_true", help="measure this interpreter's install of the package")
    options = parser.parse_args()
    if options.here:
        measure(sys.executable, options.runs, options.seed)
        return
    with tempfile.TemporaryDirectory() as directory:
        measure(installed_from_wheel(Path(directory)), options.runs, options.seed)


if __name__ == "__main__":
    main()
