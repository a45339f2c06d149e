"""The shared service fixture and the market doubles, tried on small suites run in their own process."""

from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent

SUITE = '''
import pytest
import requests

from devtools.market_service import MarketService
from tulvan.data import call_api

HIST = "/stock/m001/hist_info"
WEEK = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}


def test_a_builder_raises(service, monkeypatch):
    monkeypatch.setattr(service, "data", None)  # every builder now fails
    with pytest.raises(Exception, match="서버 내부 오류"):
        call_api(HIST, WEEK)


def test_a_handler_raises_for_a_test_that_did_not_ask_for_the_service(monkeypatch):
    def broken(*args):
        raise RuntimeError("broken handler")

    monkeypatch.setattr(MarketService, "_answer", broken)
    with pytest.raises(requests.exceptions.ConnectionError):
        call_api(HIST, WEEK)


def test_the_next_test_starts_clean(service):
    assert len(call_api(HIST, WEEK)) == 5 and service.errors == []
'''


DOUBLES_SUITE = '''
from tulvan.analysis.stock.backtest import refem
from tulvan.data.stock import daily

WEEK = [("2023-01-02", 1000, 2), ("2023-01-03", 1100, 2)]


def test_a_run_on_the_doubles(market_doubles):
    market_doubles.serve({"005930": WEEK})
    result, _ = market_doubles.update("005930", 1, "2023-01-03", init_cash=10_000)
    assert len(result) == 1


def test_a_double_left_out(market_doubles, monkeypatch):
    market_doubles.serve({"005930": WEEK})
    monkeypatch.setattr(refem, "daily_stock", daily.daily_stock)  # as a double that forgot this name
    market_doubles.update("005930", 1, "2023-01-03", init_cash=10_000)


def test_the_service_asked_directly(market_doubles):
    daily.daily_stock("005930", "20230102", "20230106")
'''


# Each suite has three tests that pass and two that must fail at teardown: (its files, what pytest says of them)
SUITES = {
    "the service raising": ({"test_suite": SUITE}, [
        "ERROR test_suite.py::test_a_builder_raises*",
        "ERROR test_suite.py::test_a_handler_raises_for_a_test_that_did_not_ask_for_the_service*",
        "*AttributeError: 'NoneType' object has no attribute*",
        "*RuntimeError: broken handler*",
    ]),
    "the service reached past the market doubles": (
        {"test_suite": DOUBLES_SUITE, "backtest_doubles": (TESTS / "backtest_doubles.py").read_text()}, [
            "ERROR test_suite.py::test_a_double_left_out*",
            "ERROR test_suite.py::test_the_service_asked_directly*",
            "*the market doubles were in place, yet the local service was asked: ['/stock/m001/hist_info*",
        ]),
}


@pytest.mark.parametrize("files, lines", SUITES.values(), ids=SUITES)
def test_a_test_that_would_pass_by_accident_fails(pytester, monkeypatch, files, lines):
    monkeypatch.setenv("PYTHONPATH", str(TESTS.parent))  # devtools
    pytester.makeconftest((TESTS / "conftest.py").read_text())
    pytester.makepyfile(**files)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=3, errors=2)
    result.stdout.fnmatch_lines_random(lines)
