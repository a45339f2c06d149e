"""Code lists, market lookup and searches, through the local service."""

import re

import pandas as pd
import pytest

from devtools.market_service import BOTH_MARKETS_CODE

KOSPI_LIST, KOSDAQ_LIST = "/stock/m001/code_info", "/stock/m003/code_info"
KOSPI_INDEX, KOSDAQ_INDEX = "/stock/m002/code_info", "/stock/m004/code_info"


def paths(service):
    return [request.path for request in service.requests]


def test_stock_list_shape(service, fresh_symbols):
    kospi = fresh_symbols.symbol_kospi_stock()
    assert list(kospi.columns) == ["ISIN", "SYMBOL", "NAME", "NAME_EN", "SEC_TYPE", "ADMIN_ISSUE", "MARKET"]
    assert [str(t) for t in kospi.dtypes] == ["string"] * 5 + ["int64", "string"]
    assert kospi["ISIN"].is_monotonic_increasing and list(kospi.index) == list(range(len(kospi)))
    assert set(kospi["MARKET"]) == {"유가증권"}
    assert not kospi["NAME"].str.contains(" ").any()
    assert "삼성전자" in set(kospi["NAME"])
    assert set(fresh_symbols.symbol_kosdaq_stock()["MARKET"]) == {"코스닥"}


def test_lists_are_fetched_once_and_shared(service, fresh_symbols):
    joined = fresh_symbols.symbol_stock()
    assert fresh_symbols.symbol_stock() is joined
    assert paths(service) == [KOSPI_LIST, KOSDAQ_LIST]
    assert joined["ISIN"].is_monotonic_increasing
    assert len(joined) == len(fresh_symbols.symbol_kospi_stock()) + len(fresh_symbols.symbol_kosdaq_stock())
    joined["MINE"] = 1  # a caller's change is seen by every later caller
    assert "MINE" in fresh_symbols.symbol_stock().columns
    assert paths(service) == [KOSPI_LIST, KOSDAQ_LIST]


@pytest.mark.parametrize(
    "code, market, fetched",
    [
        ("005930", "유가증권", [KOSPI_LIST]),  # a KOSPI code never fetches the KOSDAQ list
        ("000250", "코스닥", [KOSPI_LIST, KOSDAQ_LIST]),
        (BOTH_MARKETS_CODE, "유가증권", [KOSPI_LIST]),
    ],
)
def test_market_lookup_order(service, fresh_symbols, code, market, fetched):
    assert fresh_symbols.get_stock_market(code) == market
    assert paths(service) == fetched


def test_unknown_code_raises_at_every_call_without_new_fetches(service, fresh_symbols):
    for _ in range(2):
        with pytest.raises(ValueError) as caught:
            fresh_symbols.get_stock_market("123456")
        assert caught.value.args == ('symbol="123456" : 알 수 없는 종목코드입니다',)
    assert paths(service) == [KOSPI_LIST, KOSDAQ_LIST]


@pytest.mark.parametrize("code, expected", [("005930", "ST"), ("360750", "EF"), ("950210", "DR")])
def test_stock_type(service, fresh_symbols, code, expected):
    assert fresh_symbols.get_stock_type(code) == expected


@pytest.mark.parametrize("code", ["123456", BOTH_MARKETS_CODE])  # none, or two rows
def test_stock_type_needs_exactly_one_row(service, fresh_symbols, code):
    with pytest.raises(ValueError, match=f'symbol="{code}" : 알 수 없는 종목코드입니다'):
        fresh_symbols.get_stock_type(code)


def test_a_failed_fetch_is_not_cached(service, fresh_symbols):
    service.fail("success_false", path=KOSPI_LIST, message="점검 중")
    with pytest.raises(Exception, match="점검 중"):
        fresh_symbols.symbol_kospi_stock()
    assert fresh_symbols.get_stock_market("005930") == "유가증권"
    assert paths(service) == [KOSPI_LIST, KOSPI_LIST]


def test_index_lists_keep_service_order_and_gain_market(service, fresh_symbols):
    kospi = fresh_symbols.symbol_kospi_index()
    assert list(kospi.columns) == ["SYMBOL", "NAME", "NAME_EN"]
    assert list(kospi["SYMBOL"][:3]) == ["1", "2", "3"] and "코스피동일가중" in set(kospi["NAME"])
    joined = fresh_symbols.symbol_index()
    assert list(joined.columns) == ["SYMBOL", "NAME", "NAME_EN", "MARKET"]
    assert joined["MARKET"].dtype == object
    assert list(joined["MARKET"]) == ["유가증권"] * len(kospi) + ["코스닥"] * (len(joined) - len(kospi))
    # the memoised per-market lists now carry MARKET too
    assert list(fresh_symbols.symbol_kospi_index().columns) == ["SYMBOL", "NAME", "NAME_EN", "MARKET"]
    assert set(fresh_symbols.symbol_kosdaq_index()["MARKET"]) == {"코스닥"}


def names(df):
    return sorted(df["NAME"])


@pytest.mark.parametrize(
    "words, expected",
    [
        (("한국",), ["한국금융지주", "한국전력", "한국정밀"]),
        (("한국", "금융"), ["한국금융지주"]),
        (("금융", "한국"), ["한국금융지주"]),
        (("소재$",), ["솔빛소재", "한빛소재"]),  # a word is a pattern
        (("한국 금융",), []),  # names hold no blanks
        ((5,), ["TIGER미국S&P500"]),
        (("ETN", "인버스"), ["한빛인버스원유ETN"]),
    ],
)
def test_search_stock(service, fresh_symbols, words, expected):
    result = fresh_symbols.symbol_search_stock(*words)
    assert names(result) == expected
    assert list(result.index) == list(range(len(result)))


def test_search_index(service, fresh_symbols):
    assert names(fresh_symbols.symbol_search_index("동일가중")) == [
        "코스닥150동일가중", "코스피200동일가중", "코스피동일가중",
    ]


def test_search_without_words_is_the_list_itself(service, fresh_symbols):
    assert fresh_symbols.symbol_search_stock() is fresh_symbols.symbol_stock()
    assert fresh_symbols.symbol_search_index() is fresh_symbols.symbol_index()


def test_the_dot_keeps_every_named_row(service, fresh_symbols):
    pd.testing.assert_frame_equal(fresh_symbols.symbol_search_stock("."), fresh_symbols.symbol_stock())


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.symbol_search_stock(word="한국"), TypeError),
        (lambda s: s.get_stock_market(5930), TypeError),
        (lambda s: s.get_stock_market(None), TypeError),
        (lambda s: s.get_stock_market(["005930"]), TypeError),  # unhashable: refused by the memo
        (lambda s: s.symbol_search_stock("("), re.error),
    ],
)
def test_bad_arguments_fetch_nothing_first(service, fresh_symbols, call, error):
    with pytest.raises(error):
        call(fresh_symbols)
    if error is TypeError:
        assert service.requests == []


def test_valid_codes_for_the_backtests_cover_both_markets(service, fresh_symbols):
    from tulvan._utils import _get_stock_symbols

    _get_stock_symbols.cache_clear()
    codes = _get_stock_symbols()
    assert {"005930", "000250", BOTH_MARKETS_CODE} <= codes and "123456" not in codes
    assert _get_stock_symbols() is codes
    _get_stock_symbols.cache_clear()
