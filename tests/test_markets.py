"""A market name is recognised by Python equality, wherever a `market` argument or the
market lookup's answer is compared with one, not by the text its str() gives."""

import pytest

from tulvan.data.stock import daily, nalum, rank

KOSPI, KOSDAQ = "유가증권", "코스닥"
KOSPI_CODE = "005930"


class EqualToMarket:
    """Equal to a market name without being that text."""

    def __init__(self, market):
        self.market = market

    def __eq__(self, other):
        return other == self.market

    __hash__ = None

    def __str__(self):
        return "not a market name"


class ShowsMarket:
    """Written as a market name, equal to nothing but itself."""

    def __init__(self, market):
        self.market = market

    def __str__(self):
        return self.market


@pytest.fixture
def kosdaq_code(service):
    kospi = {record["F16013"] for record in service.data.kospi_stocks}
    return next(r["F16013"] for r in service.data.kosdaq_stocks if r["F16013"] not in kospi)


@pytest.mark.parametrize(
    "query, path",
    [
        (lambda: rank.rank_short_stocks("20230102", "20230131", EqualToMarket(KOSDAQ)), "/stock/m003/rank_short_date"),
        (lambda: rank.rank_block_stocks("20230102", "20230131", EqualToMarket(KOSPI)), "/stock/m001/rank_mass_date"),
        (lambda: rank.rank_investor_stocks(market=EqualToMarket(KOSDAQ)), "/stock/m003/rank_invest"),
        (lambda: rank.rank_broker_stocks("20230102", "20230131", EqualToMarket(KOSPI)), "/stock/m001/member_date"),
    ],
)
def test_a_market_argument_equal_to_a_name_is_that_market(service, query, path):
    query()
    assert [request.path for request in service.requests] == [path]


@pytest.mark.parametrize("market", [ShowsMarket(KOSPI), ShowsMarket(KOSDAQ)])
def test_a_market_argument_that_only_reads_like_a_name_is_refused(service, market):
    with pytest.raises(ValueError) as raised:
        rank.rank_short_stocks("20230102", "20230131", market)
    assert str(raised.value) == "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함"
    assert service.requests == []


@pytest.mark.parametrize(
    "module, query, answer, path",
    [
        (daily, lambda code: daily.daily_stock(code, "20230102", "20230131"), KOSDAQ, "/stock/m003/hist_info"),
        (daily, lambda code: daily.daily_margin_stock(code, "20230102", "20230131"), KOSDAQ,
         "/stock/m003/credit_hist_info"),
        (nalum, lambda code: nalum.quote_stock(code), KOSPI, "/stock/m001/hoga_info"),
        (nalum, lambda code: nalum.trade_stock(code, 3), KOSPI, "/stock/m001/tick_info"),
    ],
)
def test_a_lookup_answer_equal_to_a_name_routes_to_that_market(
    service, monkeypatch, kosdaq_code, module, query, answer, path
):
    code = KOSPI_CODE if answer == KOSPI else kosdaq_code
    monkeypatch.setattr(module, "get_stock_market", lambda symbol: EqualToMarket(answer))
    query(code)
    assert [request.path for request in service.requests] == [path]


@pytest.mark.parametrize("module, query", [(daily, daily.daily_stock), (nalum, nalum.quote_stock)])
def test_a_lookup_answer_that_only_reads_like_a_name_is_refused(service, monkeypatch, module, query):
    monkeypatch.setattr(module, "get_stock_market", lambda symbol: ShowsMarket(KOSPI))
    with pytest.raises(ValueError) as raised:
        query(KOSPI_CODE)
    assert str(raised.value).startswith(f'symbol="{KOSPI_CODE}" : 종목의 시장을 알 수 없습니다 (market=<')
    assert service.requests == []


@pytest.mark.parametrize(
    "market, chosen",
    [
        (KOSPI, "daily_kospi_index"),
        (KOSDAQ, "daily_kosdaq_index"),
        ("".join(KOSDAQ), "daily_kosdaq_index"),  # made at run time: equal, not the same object
    ],
)
def test_a_market_name_is_told_by_its_text(monkeypatch, market, chosen):
    for name in ("daily_kospi_index", "daily_kosdaq_index"):
        monkeypatch.setattr(daily, name, lambda *args, name=name: name)
    assert daily.daily_index(market, "1") == chosen


@pytest.mark.parametrize("market", [KOSPI + " ", KOSPI[:-1], "", "\ud800"])  # the last cannot be UTF-8
def test_a_text_that_names_no_market_is_refused(market):
    with pytest.raises(ValueError) as raised:
        daily.daily_index(market, "1")
    assert str(raised.value) == f'market="{market}" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.'
