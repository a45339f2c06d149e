"""Reply builders of the local market-data service: one builder per service name.

A builder takes the universe, the market code of the path and the query form
(a dict, credentials already checked) and returns the records of the reply.
It raises ``ServiceError`` for a query the service refuses (answered as
success false); a query without data simply gives ``[]``.
"""

from __future__ import annotations

import datetime as dt
from typing import Callable

from .data import RANK_CRITERIA, MarketData

Query = dict[str, str]
Builder = Callable[[MarketData, str, Query], list]


class ServiceError(Exception):
    """A refused query; the message goes to the client as the reply's message."""


def _day(q: Query, key: str) -> dt.date:
    text = q.get(key)
    if text is None:
        raise ServiceError(f"{key} 없음")
    try:
        if len(text) != 8 or not text.isdigit():
            raise ValueError(text)
        return dt.datetime.strptime(text, "%Y%m%d").date()
    except ValueError:
        raise ServiceError(f"{key} 형식 오류: {text!r} (YYYYMMDD)") from None


def _period(data: MarketData, q: Query) -> tuple[int, int]:
    start, end = _day(q, "sdate"), _day(q, "edate")
    return data.period(start, end) if start <= end else (0, 0)


def _by_criterion(records: list[dict], q: Query) -> list[dict]:
    """Largest first by the criterion field when the records carry it."""
    key = q.get("criteria_code")
    if records and key in records[0]:
        return sorted(records, key=lambda r: r[key], reverse=True)
    return records


# ---------------------------------------------------------------- builders

def code_info(data: MarketData, market: str, q: Query) -> list:
    return list(data.code_list(market))


def _history(records_of: Callable[[MarketData, str], list]) -> Builder:
    """Daily history of one stock over sdate..edate, newest first (the client sorts)."""
    def build(data: MarketData, market: str, q: Query) -> list:
        code = q.get("jcode", "")
        i0, i1 = _period(data, q)
        if not data.is_listed(market, code) or i0 >= i1:
            return []
        return records_of(data, code)[i0:i1][::-1]
    return build


def index_history(data: MarketData, market: str, q: Query) -> list:
    code = q.get("jcode", "")
    i0, i1 = _period(data, q)
    if not data.is_listed(market, code) or i0 >= i1:
        return []
    return data.index_daily(market, code)[i0:i1][::-1]


def quote(data: MarketData, market: str, q: Query) -> list:
    code = q.get("jcode", "")
    return data.quote(code) if data.is_listed(market, code) else []


def ticks(data: MarketData, market: str, q: Query) -> list:
    """First dcnt ticks of the day (ASC) or the latest dcnt, newest first (DESC)."""
    try:
        count = int(q.get("dcnt", ""))
    except ValueError:
        count = 0
    if count <= 0:
        raise ServiceError(f"dcnt는 양의 정수: {q.get('dcnt')!r}")
    order = q.get("order")
    if order not in ("ASC", "DESC"):
        raise ServiceError(f"order는 ASC 또는 DESC: {order!r}")
    code = q.get("jcode", "")
    if not data.is_listed(market, code):
        return []
    records = data.ticks(code)
    return records[:count] if order == "ASC" else records[::-1][:count]


def bars_10s(data: MarketData, market: str, q: Query) -> list:
    code = q.get("jcode", "")
    if not data.is_listed(market, code):
        return []
    return data.bars_10s(code)[::-1]


def index_bars_10s(data: MarketData, market: str, q: Query) -> list:
    code = q.get("jcode", "")
    if not data.is_listed(market, code):
        return []
    return data.index_bars_10s(market, code)[::-1]


def bars_1m(data: MarketData, market: str, q: Query) -> list:
    day = _day(q, "edate")
    code = q.get("jcode", "")
    if not data.is_listed(market, code):
        return []
    return data.bars_1m(code, day)[::-1]


def rank(data: MarketData, market: str, q: Query) -> list:
    criterion = q.get("criteria_code")
    if criterion not in RANK_CRITERIA:
        raise ServiceError(f"알 수 없는 정렬 기준: {criterion!r}")
    rows = data.ranking(market, q.get("up_code", ""))
    if rows is None:
        return []
    return sorted(rows, key=lambda r: r[criterion], reverse=True)


def _period_ranking(records_of: Callable[[MarketData, str, int, int], list]) -> Builder:
    def build(data: MarketData, market: str, q: Query) -> list:
        i0, i1 = _period(data, q)
        return _by_criterion(records_of(data, market, i0, i1), q)
    return build


def invest_today(data: MarketData, market: str, q: Query) -> list:
    return _by_criterion(data.investor_today(market), q)


STOCK_SERVICES: dict[str, Builder] = {
    "code_info": code_info,
    "hist_info": _history(MarketData.daily),
    "mass_hist_info": _history(MarketData.block_daily),
    "short_hist_info": _history(MarketData.short_daily),
    "loan_hist_info": _history(MarketData.loan_daily),
    "credit_hist_info": _history(MarketData.credit_daily),
    "hoga_info": quote,
    "tick_info": ticks,
    "nalum_info": bars_10s,
    "nalum_date": bars_1m,
    "rank": rank,
    "member_date": _period_ranking(MarketData.brokers),
    "rank_mass_date": _period_ranking(MarketData.block_period),
    "rank_short_date": _period_ranking(MarketData.short_period),
    "rank_invest_date": _period_ranking(MarketData.investor_period),
    "rank_invest": invest_today,
}

INDEX_SERVICES: dict[str, Builder] = {
    "code_info": code_info,
    "hist_info": index_history,
    "nalum_info": index_bars_10s,
}

SERVICES: dict[str, dict[str, Builder]] = {
    "m001": STOCK_SERVICES, "m003": STOCK_SERVICES,
    "m002": INDEX_SERVICES, "m004": INDEX_SERVICES,
}


def builder_for(market: str, service: str) -> Builder | None:
    return SERVICES.get(market, {}).get(service)
