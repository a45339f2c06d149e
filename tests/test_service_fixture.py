"""The shared service fixture and the market doubles, tried on small suites run in their own process."""

from pathlib import Path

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


def test_a_test_whose_requests_made_the_service_raise_fails(pytester, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", str(TESTS.parent))  # devtools
    pytester.makeconftest((TESTS / "conftest.py").read_text())
    pytester.makepyfile(test_suite=SUITE)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=3, errors=2)
    result.stdout.fnmatch_lines_random([
        "ERROR test_suite.py::test_a_builder_raises*",
        "ERROR test_suite.py::test_a_handler_raises_for_a_test_that_did_not_ask_for_the_service*",
        "*AttributeError: 'NoneType' object has no attribute*",
        "*RuntimeError: broken handler*",
    ])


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


def test_a_test_that_reaches_the_service_past_the_market_doubles_fails(pytester, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", str(TESTS.parent))  # devtools
    pytester.makeconftest((TESTS / "conftest.py").read_text())
    pytester.makepyfile(backtest_doubles=(TESTS / "backtest_doubles.py").read_text(), test_suite=DOUBLES_SUITE)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=3, errors=2)
    result.stdout.fnmatch_lines_random([
        "ERROR test_suite.py::test_a_double_left_out*",
        "ERROR test_suite.py::test_the_service_asked_directly*",
        "*the market doubles were in place, yet the local service was asked: ['/stock/m001/hist_info*",
    ])
