# make test: build everything and run the whole suite.
# make demo: build everything and run the main job against the local market-data service.
# make bench: build everything, install the benchmarks' peers (the bench extra) and time the backtests
#   (also through a relay that adds a network's round trip), the data path, native calls, the import and
#   the indicators (not part of make test).
# All three work on a fresh clone: the virtual environment is made on first use.

VENV := .venv
PY := $(VENV)/bin/python
PIP := $(PY) -m pip --disable-pip-version-check -q
# The exchange's time zone: "today" in the tests is the exchange's day.
export TZ := Asia/Seoul
# The editable installs build in the one persistent folder under build/, so a rebuild compiles only what
# changed; `pip install` of the checkout (and make wheel-check) builds in a temporary folder of its own.
EDITABLE := --no-build-isolation --config-settings=build-dir=build/{wheel_tag}

.PHONY: all build test demo bench service lint wheel-check clean

all: build

$(PY):
	"$$(tools/find-python)" -m venv $(VENV)

# Dependencies are installed again only when pyproject.toml changes.
$(VENV)/.installed: pyproject.toml | $(PY)
	@echo "Installing the dependencies and compiling the C++ extension modules: a few minutes, quietly, the first time"
	$(PIP) install --upgrade "pip>=25.1"
	$(PIP) install --group build --group test
	$(PIP) install $(EDITABLE) -e .
	touch $@

# Rebuilds only what changed (the build directory persists under build/).
build: $(VENV)/.installed
	$(PIP) install $(EDITABLE) --no-deps -e . $(BUILD_SETTINGS)

# The tests also need the test-only native modules (tests/native/).
test: BUILD_SETTINGS = --config-settings=cmake.define.TULVAN_TEST_MODULES=ON
test: build
	$(PY) -m pytest -q

demo: build
	$(PY) -m devtools.demo

# The peers of the benchmarks, installed again only when pyproject.toml changes.
$(VENV)/.bench-installed: pyproject.toml | $(VENV)/.installed
	$(PIP) install $(EDITABLE) -e ".[bench]"
	touch $@

# Sizes that keep the whole run within a few minutes; each script's docstring gives its full sizes.
bench: build $(VENV)/.bench-installed
	$(PY) -m bench.backtest
	$(PY) -m bench.portfolio 20 100 --stepwise-days 100
	$(PY) -m bench.remote
	$(PY) -m bench.data
	$(PY) -m bench.calls
	$(PY) -m bench.imports
	$(PY) -m bench.indicators

# The local market-data service on its own, for trying things by hand.
service: build
	$(PY) -m devtools.market_service

# The linters, pinned in the lint group, installed again only when pyproject.toml changes.
$(VENV)/.lint-installed: pyproject.toml | $(VENV)/.installed
	$(PIP) install --group lint
	touch $@

# ruff on the Python, clang-format on the C++ (the vendored reader keeps its own layout); not in make test.
lint: $(VENV)/.lint-installed
	$(VENV)/bin/ruff check .
	find src tests \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 \
	  | xargs -0 $(VENV)/bin/clang-format --dry-run --Werror

# The package as pip install of the checkout gives it: the wheel built in isolation, its contents, and its
# use in a new plain environment (a few minutes; not in make test).
wheel-check: $(VENV)/.installed
	$(PY) -m devtools.wheel_check

clean:
	rm -rf build $(VENV)
