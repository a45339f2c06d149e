"""The local market-data service runs for the whole session; tulvan talks to it over HTTPS.

The settings are made before any test module imports tulvan, since the service
address is read when the service-request module loads.
"""

import datetime
import os
import time
import warnings

import pytest

from devtools.market_service import MarketService

pytest_plugins = ("pytester",)  # runs a suite inside a test, to test the fixtures below

API_ID, API_KEY = "test-id", "test-key"
_service: MarketService | None = None


def pytest_configure(config):
    global _service
    # the exchange's day is the local service's and the tests' "today" too, however the suite is started
    os.environ["TZ"] = "Asia/Seoul"
    time.tzset()
    _service = MarketService(api_id=API_ID, api_key=API_KEY).start()
    os.environ["TULVAN_API_HOST"] = _service.host
    os.environ["REQUESTS_CA_BUNDLE"] = _service.ca_file
    os.environ["TULVAN_API_ID"] = API_ID
    os.environ["TULVAN_API_KEY"] = API_KEY


def pytest_unconfigure(config):
    if _service is not None:
        _service.stop()


@pytest.fixture(autouse=True)
def service():
    """The running service, with no pending failures and an empty request log.

    Used by every test: a test whose requests made the service raise fails, with
    the service's traceback, whether it asked for the service or not."""
    _service.reset()
    yield _service
    _service.wait_idle()  # a handler may note its fault after its client returned
    faults = _service.errors
    _service.reset()
    if faults:
        pytest.fail("the local market-data service raised while serving this test's requests:\n"
                    + "\n".join(faults), pytrace=False)


@pytest.fixture
def market_doubles(monkeypatch, service):
    """The backtests' market from memory (backtest_doubles.MarketDoubles). A test that reaches the local service
    while the doubles are in place fails: something it runs was not replaced."""
    from backtest_doubles import MarketDoubles  # here: tulvan is imported only once the settings are made

    service.clear_requests()
    yield MarketDoubles(monkeypatch)
    service.wait_idle()
    reached = [request.path for request in service.requests]
    if reached:
        pytest.fail(f"the market doubles were in place, yet the local service was asked: {reached}", pytrace=False)


@pytest.fixture
def fresh_symbols():
    """Empties the per-process caches of the code lists, so a test sees every fetch."""
    from tulvan.data.stock import symbol

    def clear():
        for name in symbol.__all__:
            getattr(symbol, name).cache_clear()

    clear()
    yield symbol
    clear()


@pytest.fixture
def host_clock():
    """Sets the host's clock and time zone for the test: `host_clock("2023-01-02T20:16:00Z", "UTC")`. The clock is
    time.time, which date.today() reads too; the zone is the process's local one (TZ)."""
    with pytest.MonkeyPatch.context() as patch, warnings.catch_warnings():
        # urllib3 reads the same clock, and warns of a date before its own release at each connection
        warnings.filterwarnings("ignore", "System time is way off")

        def set_clock(instant, zone):
            seconds = datetime.datetime.fromisoformat(instant).timestamp()
            patch.setattr(time, "time", lambda: seconds)
            patch.setenv("TZ", zone)
            time.tzset()

        yield set_clock
    time.tzset()
