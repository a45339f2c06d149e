"""Synthetic, deterministic market universe behind the local market-data service.

Every number comes from fixed seeds and is generated lazily, cached per symbol,
so the service starts at once and answers the same data for the same run date.
Daily history does not change with a later run date either: every array is
drawn day by day from a stream of its own, so a longer history only appends.
Within-day data (ticks, bars, order book) is seeded with its day.

Records are dicts keyed by the service's field codes, exactly as they are sent.
Each kind of record is made by one method below, the one place where its field
codes are written; ``services.py`` maps the service names onto these methods.

Special codes (all made up):

- ``BOTH_MARKETS_CODE`` ("900990"): listed in the KOSPI *and* the KOSDAQ stock
  list (same data under both market paths), to test ambiguous lookups.
- ``MULTI_QUOTE_CODE`` ("214680", KOSDAQ): its order book comes as two records.
- ``SPLIT_CODE`` ("277810", KOSPI): 1:5 stock split on the first trading day
  on or after ``SPLIT_DATE``; before it the adjusted prices (F15009..F15001)
  are the actual ones (F30704..F30700) divided by 5, SHARES (F16143) jumps
  fivefold on the split day, whose EX_EVENT (F16073) is "99".
- ``LIMIT_CODE`` ("263720", KOSDAQ): several limit-up (CHG_TYPE 1) and
  limit-down (CHG_TYPE 4) closes, including two limit-up days in a row.
  "005930" has limit-up and limit-down days too (``LIMIT_EVENTS``).
- ``RANK_UNLISTED_CODE`` ("999990"): ranked by the KOSPI ``rank`` service
  (sector "1") but in no code list.
- ``RANK_ZERO_PREV_CODE`` ("488880", KOSPI): its ``rank`` row has previous
  close (F03003) 0.
- ``RANK_SECTOR_CODE`` ("13"): the sector besides "1" that ``rank`` knows,
  with a subset of each market's stocks (``SECTORS``).

Calendar: trading days are the weekdays from 2021-01-04 up to today, minus
``HOLIDAYS``. Within-day data: ``tick_info`` covers the latest trading day;
``nalum_info`` covers today (even on a weekend) from 09:00:00 to 10:00:00
every 10 seconds, except the rows inside ``NALUM_GAP``.
"""

from __future__ import annotations

import bisect
import datetime as dt
import math
import threading
import zlib
from dataclasses import dataclass
from typing import Callable

import numpy as np

SEED = 20210104
FIRST_DAY = dt.date(2021, 1, 4)

BOTH_MARKETS_CODE = "900990"
MULTI_QUOTE_CODE = "214680"
SPLIT_CODE = "277810"
SPLIT_DATE = dt.date(2024, 5, 13)
SPLIT_RATIO = 5
LIMIT_CODE = "263720"
RANK_UNLISTED_CODE = "999990"
RANK_ZERO_PREV_CODE = "488880"
RANK_SECTOR_CODE = "13"

# 10-second bars of today: 09:00:00 .. 10:00:00; the stamps strictly inside
# NALUM_GAP are missing, so the 1-minute bin (09:21:00, 09:22:00] is empty.
NALUM_START = dt.time(9, 0, 0)
NALUM_END = dt.time(10, 0, 0)
NALUM_GAP = (dt.time(9, 21, 0), dt.time(9, 22, 10))

TICK_COUNT = 1200

MARKETS = ("m001", "m002", "m003", "m004")
STOCK_MARKETS = ("m001", "m003")
INDEX_MARKETS = ("m002", "m004")


def _days(*spans: tuple[int, int, tuple[int, ...]]) -> frozenset[dt.date]:
    return frozenset(dt.date(y, m, d) for y, m, days in spans for d in days)


# Exchange closures (weekdays only matter); a fixed list, good enough for a fake.
HOLIDAYS = _days(
    (2021, 1, (1,)), (2021, 2, (11, 12)), (2021, 3, (1,)), (2021, 5, (5, 19)),
    (2021, 8, (16,)), (2021, 9, (20, 21, 22)), (2021, 10, (4, 11)), (2021, 12, (31,)),
    (2022, 1, (31,)), (2022, 2, (1, 2)), (2022, 3, (1, 9)), (2022, 5, (5,)),
    (2022, 6, (1, 6)), (2022, 8, (15,)), (2022, 9, (9, 12)), (2022, 10, (3, 10)),
    (2022, 12, (30,)),
    (2023, 1, (23, 24)), (2023, 3, (1,)), (2023, 5, (1, 5, 29)), (2023, 6, (6,)),
    (2023, 8, (15,)), (2023, 9, (28, 29)), (2023, 10, (2, 3, 9)), (2023, 12, (25, 29)),
    (2024, 1, (1,)), (2024, 2, (9, 12)), (2024, 3, (1,)), (2024, 4, (10,)),
    (2024, 5, (1, 6, 15)), (2024, 6, (6,)), (2024, 8, (15,)), (2024, 9, (16, 17, 18)),
    (2024, 10, (1, 3, 9)), (2024, 12, (25, 31)),
    (2025, 1, (1, 27, 28, 29, 30)), (2025, 3, (3,)), (2025, 5, (1, 5, 6)),
    (2025, 6, (3, 6)), (2025, 8, (15,)), (2025, 10, (3, 6, 7, 8, 9)), (2025, 12, (25, 31)),
    (2026, 1, (1,)), (2026, 2, (16, 17, 18)), (2026, 3, (2,)), (2026, 5, (1, 5, 25)),
    (2026, 6, (3,)), (2026, 8, (17,)), (2026, 9, (24, 25)), (2026, 10, (5, 9)),
    (2026, 12, (25, 31)),
    (2027, 1, (1,)), (2027, 2, (8, 9)), (2027, 3, (1,)), (2027, 5, (5, 13)),
    (2027, 8, (16,)), (2027, 9, (14, 15, 16)), (2027, 10, (4, 11)), (2027, 12, (31,)),
    (2028, 1, (26, 27, 28)), (2028, 3, (1,)), (2028, 5, (1, 2, 5)), (2028, 6, (6,)),
    (2028, 8, (15,)), (2028, 10, (2, 3, 4, 5, 9)), (2028, 12, (25, 29)),
)

# Fixed event dates; each applies to the first trading day on or after it.
LIMIT_EVENTS: dict[str, tuple[tuple[dt.date, str], ...]] = {
    "005930": (
        (dt.date(2022, 3, 14), "up"), (dt.date(2023, 8, 21), "down"),
        (dt.date(2026, 3, 9), "up"), (dt.date(2026, 6, 15), "down"),
    ),
    LIMIT_CODE: (
        (dt.date(2021, 6, 7), "up"), (dt.date(2021, 9, 13), "down"),
        (dt.date(2022, 11, 14), "up"), (dt.date(2023, 3, 6), "down"),
        (dt.date(2024, 2, 19), "up"), (dt.date(2024, 10, 21), "down"),
        (dt.date(2025, 7, 7), "up"), (dt.date(2026, 4, 13), "up"),
        (dt.date(2026, 4, 14), "up"), (dt.date(2026, 9, 7), "down"),
    ),
}
EX_EVENTS: dict[str, tuple[tuple[dt.date, str], ...]] = {
    "005930": tuple((dt.date(y, 12, 28), "02") for y in range(2021, 2026)),
    LIMIT_CODE: ((dt.date(2023, 6, 12), "01"),),
    SPLIT_CODE: ((SPLIT_DATE, "99"),),
}


@dataclass(frozen=True)
class StockInfo:
    code: str
    name: str
    name_en: str
    sec_type: str
    admin: int
    price: int
    shares: int
    sigma: float = 0.02
    block_rate: float = 0.1
    isin_prefix: str = "KR7"

    @property
    def isin(self) -> str:
        body = f"{self.isin_prefix}{self.code}00"[:11]
        return body + isin_check_digit(body)

    @property
    def volume(self) -> int:
        return max(1000, self.shares // 500)


@dataclass(frozen=True)
class IndexInfo:
    code: str
    name: str
    name_en: str
    level: float


# Deliberately not in ISIN order: the client sorts the stock lists itself.
KOSPI_STOCKS = (
    StockInfo("105560", "KB 금융", "KB Financial Group", "ST", 0, 62000, 393_000_000),
    StockInfo("005930", "삼성 전자", "Samsung Electronics", "ST", 0, 81000, 5_969_782_550),
    StockInfo("360750", "TIGER 미국S&P500", "TIGER US S&P500", "EF", 0, 14500, 120_000_000, 0.01, 0.0),
    StockInfo("015760", "한국전력", "KEPCO", "ST", 0, 21500, 641_964_077),
    StockInfo(SPLIT_CODE, "한빛 소재", "Hanbit Materials", "ST", 0, 410000, 12_000_000),
    StockInfo("071050", "한국 금융지주", "Korea Investment Holdings", "ST", 0, 58000, 55_725_992),
    StockInfo(BOTH_MARKETS_CODE, "코리아 글로벌홀딩스", "Korea Global Holdings", "FS", 0, 3200,
              80_000_000, isin_prefix="HK0"),
    StockInfo("069500", "KODEX 200", "KODEX 200", "EF", 0, 35000, 200_000_000, 0.01, 0.0),
    StockInfo("088980", "가온 인프라펀드", "Gaon Infra Fund", "IF", 0, 12000, 400_000_000, 0.01, 0.0),
    StockInfo("000660", "SK 하이닉스", "SK hynix", "ST", 0, 120000, 728_002_365),
    StockInfo("330590", "누리 리츠", "Nuri REIT", "RT", 40, 4500, 240_000_000, 0.012, 0.0),
    StockInfo(RANK_ZERO_PREV_CODE, "새봄 바이오", "Saebom Bio", "ST", 10, 25000, 30_000_000),
    StockInfo("550001", "한빛 인버스 원유 ETN", "Hanbit Inverse Oil ETN", "EN", 0, 9000, 20_000_000,
              0.015, 0.0),
    StockInfo("005380", "현대차", "Hyundai Motor", "ST", 20, 190000, 211_531_506),
    StockInfo("034830", "대한 선박투자", "Daehan Ship Investment", "SC", 60, 1500, 50_000_000,
              0.015, 0.0),
    StockInfo("051910", "LG화학", "LG Chem", "ST", 0, 650000, 70_592_343),
)

KOSDAQ_STOCKS = (
    StockInfo(LIMIT_CODE, "다온 테크", "Daon Tech", "ST", 80, 8200, 25_000_000, 0.035),
    StockInfo("000250", "가람 제약", "Garam Pharm", "ST", 0, 45000, 23_000_000),
    StockInfo(MULTI_QUOTE_CODE, "바른 반도체", "Bareun Semiconductor", "ST", 0, 27000, 40_000_000),
    StockInfo(BOTH_MARKETS_CODE, "코리아 글로벌홀딩스", "Korea Global Holdings", "FS", 0, 3200,
              80_000_000, isin_prefix="HK0"),
    StockInfo("091990", "하늘 바이오 제약", "Haneul Biopharm", "ST", 0, 61000, 150_000_000),
    StockInfo("035900", "온누리 엔터", "Onnuri Entertainment", "ST", 21, 52000, 38_000_000),
    StockInfo("950210", "퍼시픽 헬스 DR", "Pacific Health DR", "DR", 0, 7000, 30_000_000,
              isin_prefix="KR8"),
    StockInfo("048530", "새롬 금융서비스", "Saerom Financial Service", "ST", 30, 1850, 60_000_000),
    StockInfo("122990", "한국 정밀", "Hankuk Precision", "ST", 50, 3800, 18_000_000),
    StockInfo("036370", "누리 증권투자회사", "Nuri Securities Investment", "MF", 0, 5100, 10_000_000,
              0.012, 0.0),
    StockInfo("357780", "솔빛 소재", "Solbit Materials", "ST", 89, 240000, 9_000_000),
    StockInfo("086520", "에코 배터리", "Eco Battery", "ST", 0, 95000, 26_000_000),
    StockInfo("041510", "에이원 미디어", "A-One Media", "ST", 0, 31000, 22_000_000),
    StockInfo("058470", "리노 정밀", "Rino Precision", "ST", 91, 140000, 15_000_000),
)

# Service order is meaningful for index lists (the client keeps it).
KOSPI_INDICES = (
    IndexInfo("1", "코스피", "KOSPI", 2900.0),
    IndexInfo("2", "코스피 대형주", "KOSPI Large Cap", 2800.0),
    IndexInfo("3", "코스피 중형주", "KOSPI Mid Cap", 3100.0),
    IndexInfo("4", "코스피 소형주", "KOSPI Small Cap", 2500.0),
    IndexInfo("5", "음식료품", "Food & Beverage", 3800.0),
    IndexInfo("13", "전기 전자", "Electrical & Electronic", 22000.0),
    IndexInfo("21", "금융업", "Finance", 480.0),
    IndexInfo("29", "코스피 200", "KOSPI 200", 380.0),
    IndexInfo("245", "코스피 200 동일가중", "KOSPI 200 Equal Weight", 1450.0),
    IndexInfo("300", "코스피 동일가중", "KOSPI Equal Weight", 1100.0),
)
KOSDAQ_INDICES = (
    IndexInfo("1", "코스닥", "KOSDAQ", 950.0),
    IndexInfo("2", "코스닥 대형주", "KOSDAQ Large Cap", 2100.0),
    IndexInfo("3", "코스닥 중형주", "KOSDAQ Mid Cap", 900.0),
    IndexInfo("4", "코스닥 소형주", "KOSDAQ Small Cap", 2700.0),
    IndexInfo("13", "IT 하드웨어", "IT Hardware", 650.0),
    IndexInfo("203", "코스닥 150", "KOSDAQ 150", 1400.0),
    IndexInfo("212", "코스닥 150 동일가중", "KOSDAQ 150 Equal Weight", 1250.0),
)

SECTORS = {
    "m001": {RANK_SECTOR_CODE: ("005930", "000660", SPLIT_CODE)},
    "m003": {RANK_SECTOR_CODE: (MULTI_QUOTE_CODE, LIMIT_CODE, "122990", "058470")},
}

# (code, Korean name, English name, markets, size) in service order (not by code).
BROKERS = (
    (43, "누리투자증권", "NURI", ("m001", "m003"), 2.2),
    (5, "한빛증권", "HANBIT", ("m001", "m003"), 3.0),
    (56, "바른증권", "BAREUN", ("m001",), 0.7),
    (17, "다온금융투자", "DAON", ("m001", "m003"), 1.5),
    (3, "가람증권", "GARAM", ("m001", "m003"), 0.9),
    (88, "새봄증권", "SAEBOM", ("m003",), 0.5),
    (30, "하늘투자증권", "HANEUL", ("m001", "m003"), 1.1),
)

# Investor grid of rank_invest(_date): block prefixes and investor suffixes, in grid order.
INVESTOR_BLOCKS = (
    ("VOLUME_BUY", "F06507"), ("VOLUME_SELL", "F06505"), ("VOLUME_NET", "F06508"),
    ("AMOUNT_BUY", "F06510"), ("AMOUNT_SELL", "F06509"), ("AMOUNT_NET", "F06511"),
)
INVESTOR_TYPES = (
    ("ALL", "12"), ("INS", "08"), ("IND", "10"), ("FOR", "11"), ("ETC", "09"),
    ("INS_SEC", "01"), ("INS_INS", "02"), ("INS_ASM", "03"), ("INS_BNK", "04"),
    ("INS_OTH", "05"), ("INS_PNS", "06"), ("INS_PEF", "13"), ("INS_ETC", "07"),
    ("FOR_REG", "14"), ("FOR_ETC", "15"),
)
INVESTOR_FIELDS = tuple(f"{prefix}_{suffix}" for _, prefix in INVESTOR_BLOCKS
                        for _, suffix in INVESTOR_TYPES)
# Investor types that trade on their own; the totals (ALL, INS, FOR) are sums of them.
_BASE_INVESTORS = ("10", "09", "01", "02", "03", "04", "05", "06", "13", "07", "14", "15")
_INVESTOR_SHARE = np.array([40, 8, 6, 3, 5, 1, 2, 4, 1, 1, 25, 4], dtype=float)

RANK_CRITERIA = ("F15015", "F15023", "F15028", "F15004", "F15001")

# ---------------------------------------------------------------- price helpers

def tick_size(price: float) -> int:
    if price < 20000:
        return 1 if price < 2000 else 5 if price < 5000 else 10
    if price < 200000:
        return 50 if price < 50000 else 100
    return 500 if price < 500000 else 1000


def round_tick(price: float, mode: str = "nearest") -> int:
    """Price on the exchange tick grid; every band edge is on the next band's grid."""
    tick = tick_size(price)
    q = price / tick
    if mode == "down":
        n = math.floor(q + 1e-9)
    elif mode == "up":
        n = math.ceil(q - 1e-9)
    else:
        n = math.floor(q + 0.5)
    return int(n * tick)


def tick_up(price: int) -> int:
    return price + tick_size(price)


def tick_down(price: int) -> int:
    return price - tick_size(price - 1)


def limit_band(base: int) -> tuple[int, int]:
    """Lower and upper limit price: +-30 % of the base price, inside the band."""
    return round_tick(-(-base * 7 // 10), "up"), round_tick(base * 13 // 10, "down")


def isin_check_digit(body: str) -> str:
    digits = "".join(str(int(c, 36)) for c in body)
    total = 0
    for i, ch in enumerate(reversed(digits)):
        n = int(ch) * (2 if i % 2 == 0 else 1)
        total += n - 9 if n > 9 else n
    return str((10 - total % 10) % 10)


def _clamp(value, low, high):
    return low if value < low else high if value > high else value


def _rng(*parts) -> np.random.Generator:
    # crc32, not hash(): the seed must not change between processes.
    return np.random.default_rng([SEED] + [zlib.crc32(str(p).encode()) for p in parts])


def _ymd(day: dt.date) -> int:
    return day.year * 10000 + day.month * 100 + day.day


def _hhmmss(t: dt.time) -> int:
    return t.hour * 10000 + t.minute * 100 + t.second


def _chg_type(close, base, low_limit, high_limit) -> int:
    if close > base:
        return 1 if close >= high_limit else 2
    if close < base:
        return 4 if close <= low_limit else 5
    return 3


def _pct(chg, base) -> float:
    return round(100.0 * chg / base, 2) if base else 0.0


def trading_days_between(first: dt.date, last: dt.date) -> list[dt.date]:
    days, day = [], first
    while day <= last:
        if day.weekday() < 5 and day not in HOLIDAYS:
            days.append(day)
        day += dt.timedelta(days=1)
    return days


@dataclass
class _Path:
    """Actual-price daily path of one stock, one entry per trading day."""
    open: np.ndarray
    high: np.ndarray
    low: np.ndarray
    close: np.ndarray
    base: np.ndarray      # previous close, or the split base price on the split day
    volume: np.ndarray
    amount: np.ndarray
    shares: np.ndarray
    factor: np.ndarray    # divisor from actual to adjusted prices
    chg_type: np.ndarray
    ex_event: list


class MarketData:
    """The synthetic universe; all per-symbol data is made on first use."""

    # The special codes, also reachable as svc.data.<NAME>.
    BOTH_MARKETS_CODE = BOTH_MARKETS_CODE
    MULTI_QUOTE_CODE = MULTI_QUOTE_CODE
    SPLIT_CODE = SPLIT_CODE
    SPLIT_DATE = SPLIT_DATE
    LIMIT_CODE = LIMIT_CODE
    RANK_UNLISTED_CODE = RANK_UNLISTED_CODE
    RANK_ZERO_PREV_CODE = RANK_ZERO_PREV_CODE
    RANK_SECTOR_CODE = RANK_SECTOR_CODE
    NALUM_GAP = NALUM_GAP
    HOLIDAYS = HOLIDAYS

    def __init__(self, today: dt.date | None = None, tick_count: int = TICK_COUNT):
        self.today = today or dt.date.today()
        self.tick_count = tick_count  # ticks of the latest day: the benchmarks ask for large replies
        self.trading_days = trading_days_between(FIRST_DAY, self.today)
        self.latest_day = self.trading_days[-1]
        self._stock_info = {s.code: s for s in KOSPI_STOCKS + KOSDAQ_STOCKS}
        self._stock_codes = {"m001": [s.code for s in KOSPI_STOCKS],
                             "m003": [s.code for s in KOSDAQ_STOCKS]}
        self._index_info = {"m002": {s.code: s for s in KOSPI_INDICES},
                             "m004": {s.code: s for s in KOSDAQ_INDICES}}
        self.kospi_stocks = [self._listing(s) for s in KOSPI_STOCKS]
        self.kosdaq_stocks = [self._listing(s) for s in KOSDAQ_STOCKS]
        self.kospi_indices = [self._index_listing(s) for s in KOSPI_INDICES]
        self.kosdaq_indices = [self._index_listing(s) for s in KOSDAQ_INDICES]
        self._cache: dict = {}
        self._lock = threading.RLock()

    # ------------------------------------------------------------ lookups

    def code_list(self, market: str) -> list[dict]:
        return {"m001": self.kospi_stocks, "m002": self.kospi_indices,
                "m003": self.kosdaq_stocks, "m004": self.kosdaq_indices}[market]

    def is_listed(self, market: str, code: str) -> bool:
        if market in self._stock_codes:
            return code in self._stock_codes[market]
        return code in self._index_info.get(market, {})

    def period(self, start: dt.date, end: dt.date) -> tuple[int, int]:
        """Slice [i0, i1) of trading_days inside start..end (both included)."""
        i0 = bisect.bisect_left(self.trading_days, start)
        i1 = bisect.bisect_right(self.trading_days, end)
        return i0, max(i0, i1)

    def day_index(self, day: dt.date) -> int | None:
        i = bisect.bisect_left(self.trading_days, day)
        return i if i < len(self.trading_days) and self.trading_days[i] == day else None

    def _on_or_after(self, day: dt.date) -> int | None:
        i = bisect.bisect_left(self.trading_days, day)
        return i if i < len(self.trading_days) else None

    def _cached(self, key, make: Callable):
        with self._lock:
            if key not in self._cache:
                self._cache[key] = make()
            return self._cache[key]

    # ------------------------------------------------------------ code_info

    @staticmethod
    def _listing(info: StockInfo) -> dict:
        return {"F16012": info.isin, "F16013": info.code, "F16002": info.name,
                "F16004": info.name_en, "F34501": info.sec_type, "F18070": info.admin}

    @staticmethod
    def _index_listing(info: IndexInfo) -> dict:
        return {"F16013": info.code, "F16002": info.name, "F16004": info.name_en}

    # ------------------------------------------------------------ daily prices

    def _path(self, code: str) -> _Path:
        return self._cached(("path", code), lambda: self._make_path(self._stock_info[code]))

    def _make_path(self, info: StockInfo) -> _Path:
        n = len(self.trading_days)
        z = _rng("daily", info.code).standard_normal((n, 4))
        noise = _rng("volume", info.code).lognormal(0.0, 0.35, n)
        limits = {i: kind for day, kind in LIMIT_EVENTS.get(info.code, ())
                  if (i := self._on_or_after(day)) is not None}
        ex = {i: code for day, code in EX_EVENTS.get(info.code, ())
              if (i := self._on_or_after(day)) is not None}
        split_at = self._on_or_after(SPLIT_DATE) if info.code == SPLIT_CODE else None

        z, noise = z.tolist(), noise.tolist()     # plain floats: much faster in the loop
        cols = {k: [] for k in ("open", "high", "low", "close", "base", "volume", "amount",
                                "shares", "factor", "chg_type")}
        prev, shares, anchor = info.price, info.shares, float(info.price)
        for i in range(n):
            base = prev
            if i == split_at:
                base = round_tick(prev / SPLIT_RATIO)
                shares *= SPLIT_RATIO
                anchor /= SPLIT_RATIO
            low_limit, high_limit = limit_band(base)
            event = limits.get(i)
            zc, zo, zh, zl = z[i]
            if event == "up":
                close = high_limit
            elif event == "down":
                close = low_limit
            else:
                # Mild pull towards the start price keeps six years of walk plausible.
                drift = -0.02 * math.log(base / anchor)
                close = _clamp(round_tick(base * math.exp(drift + info.sigma * zc)),
                               low_limit, high_limit)
            open_ = _clamp(round_tick(base * math.exp(0.5 * info.sigma * zo)),
                           low_limit, high_limit)
            high = min(high_limit, round_tick(
                max(open_, close) * (1 + 0.5 * info.sigma * abs(zh)), "up"))
            low = max(low_limit, round_tick(
                min(open_, close) * (1 - 0.5 * info.sigma * abs(zl)), "down"))
            volume = max(1, int(info.volume * noise[i] * (3 if event else 1)))
            for key, value in (("open", open_), ("high", high), ("low", low), ("close", close),
                               ("base", base), ("volume", volume),
                               ("amount", volume * (open_ + high + low + close) // 4),
                               ("shares", shares),
                               ("factor", SPLIT_RATIO if split_at is not None and i < split_at else 1),
                               ("chg_type", _chg_type(close, base, low_limit, high_limit))):
                cols[key].append(value)
            prev = close
        cols = {k: np.array(v, dtype=np.int64) for k, v in cols.items()}
        return _Path(**cols, ex_event=[ex.get(i, "00") for i in range(n)])

    def daily(self, symbol: str) -> list[dict]:
        """hist_info records of a stock over all trading days, oldest first."""
        return self._cached(("hist_info", symbol), lambda: self._make_daily(symbol))

    def _make_daily(self, code: str) -> list[dict]:
        p = self._path(code)
        opens, highs, lows, closes, bases, volumes, amounts, shares, factors, types = (
            a.tolist() for a in (p.open, p.high, p.low, p.close, p.base, p.volume, p.amount,
                                 p.shares, p.factor, p.chg_type))
        records = []
        for i, day in enumerate(self.trading_days):
            f, close, base, chg_type = factors[i], closes[i], bases[i], types[i]
            adj_close = round(close / f)
            # The previous adjusted close uses the previous day's divisor (split day included).
            adj_prev = round(closes[i - 1] / factors[i - 1]) if i else round(base / f)
            adj_chg = adj_close - adj_prev
            adj_type = chg_type if chg_type in (1, 4) else _chg_type(adj_close, adj_prev, 0, 1 << 62)
            records.append({
                "F12506": _ymd(day),                 # DATE as an integer here
                "F16013": code,
                "F15009": round(opens[i] / f),
                "F15010": round(highs[i] / f),
                "F15011": round(lows[i] / f),
                "F15001": adj_close,
                "F15015": volumes[i],
                "F15023": amounts[i],
                "F15472": adj_chg,
                "F15004": _pct(adj_chg, adj_prev),
                "F15006": adj_type,
                "F16073": p.ex_event[i],
                "F30704": opens[i],
                "F30705": highs[i],
                "F30706": lows[i],
                "F30700": close,
                "F30701": close - base,
                "F30702": _pct(close - base, base),
                "F30703": str(chg_type),             # text, unlike F15006
                "F15028": close * shares[i],
                "F16143": shares[i],
                "F15007": base,                      # base price: no column table names it
            })
        return records

    # ------------------------------------------------------------ daily trading histories

    def block_daily(self, symbol: str) -> list[dict]:
        """mass_hist_info records over all trading days, oldest first."""
        return self._cached(("mass_hist_info", symbol), lambda: self._make_block(symbol))[0]

    def _block_sums(self, symbol: str) -> np.ndarray:
        return self._cached(("mass_hist_info", symbol), lambda: self._make_block(symbol))[1]

    _BLOCK_FIELDS = ("F33371", "F33372", "F33373", "F30600", "F15292", "F15041", "F30718",
                     "F30601", "F30696", "F15085")

    def _make_block(self, code: str):
        p = self._path(code)
        info = self._stock_info[code]
        n = len(p.close)
        u = _rng("mass", code).random((n, 7))
        has_block = _rng("mass-days", code).random((n, 3)) < info.block_rate
        vol = p.volume
        pre_closing = (vol * u[:, 0] * 0.01).astype(np.int64)
        post_closing = (vol * u[:, 1] * 0.02).astype(np.int64)
        post_single = (vol * u[:, 2] * 0.01).astype(np.int64)
        pre_block = (vol * u[:, 3] * 0.03 * has_block[:, 0]).astype(np.int64)
        regular_block = (vol * u[:, 4] * 0.05 * has_block[:, 1]).astype(np.int64)
        post_block = (vol * u[:, 5] * 0.03 * has_block[:, 2]).astype(np.int64)
        regular = vol - pre_closing - post_closing - post_single - pre_block - regular_block - post_block
        table = np.column_stack([
            pre_closing + pre_block, regular + regular_block,
            post_closing + post_single + post_block, pre_closing, regular, post_closing,
            post_single, pre_block, regular_block, post_block])
        records = []
        for i, day in enumerate(self.trading_days):
            close = int(p.close[i])
            record = {"F12506": day.strftime("%Y%m%d"),      # DATE as text here
                      "F16013": code,
                      "F15001": close,
                      "F30712": round_tick(close * (1 + (u[i, 6] - 0.5) * 0.04)),
                      "F15015": int(vol[i])}
            record.update(zip(self._BLOCK_FIELDS, map(int, table[i])))
            records.append(record)
        sums = np.vstack([np.zeros((1, table.shape[1]), np.int64), np.cumsum(table, axis=0)])
        return records, sums

    def short_daily(self, symbol: str) -> list[dict]:
        """short_hist_info records over all trading days, oldest first."""
        return self._cached(("short_hist_info", symbol), lambda: self._make_short(symbol))[0]

    def _short_sums(self, symbol: str) -> np.ndarray:
        return self._cached(("short_hist_info", symbol), lambda: self._make_short(symbol))[1]

    def _make_short(self, code: str):
        p = self._path(code)
        frac = _rng("short", code).random(len(p.close)) * 0.05
        cover = _rng("short-cover", code).random(len(p.close)) * 0.05
        records, rows, balance = [], [], int(p.shares[0]) // 200
        for i, day in enumerate(self.trading_days):
            close, volume, shares = int(p.close[i]), int(p.volume[i]), int(p.shares[i])
            if i and p.factor[i] != p.factor[i - 1]:
                balance *= SPLIT_RATIO
            short_volume = int(volume * frac[i])
            short_amount = short_volume * close
            balance = max(0, balance + short_volume - int(volume * cover[i]))
            rows.append((volume, int(p.amount[i]), short_volume, short_amount))
            records.append({
                "F12506": _ymd(day),
                "F16013": code,
                "F15015": volume,
                "F15023": int(p.amount[i]),
                "F33094": short_volume,
                "F33095": short_amount,
                "F19296": balance,
                "F19297": balance * close,
                "F19298": round(100.0 * balance / shares, 2),
                "F33291": short_amount // short_volume if short_volume else 0,
            })
        table = np.array(rows, dtype=np.int64)
        return records, np.vstack([np.zeros((1, 4), np.int64), np.cumsum(table, axis=0)])

    def loan_daily(self, symbol: str) -> list[dict]:
        """loan_hist_info records over all trading days, oldest first."""
        return self._cached(("loan_hist_info", symbol), lambda: self._make_loan(symbol))

    def _make_loan(self, code: str) -> list[dict]:
        p = self._path(code)
        u = _rng("loan", code).random((len(p.close), 2)) * 0.05
        records, balance, amount = [], int(p.shares[0]) // 100, 0
        for i, day in enumerate(self.trading_days):
            close, volume, shares = int(p.close[i]), int(p.volume[i]), int(p.shares[i])
            new = int(volume * u[i, 0])
            repay = min(balance + new, int(volume * u[i, 1]))
            prev_balance, balance = balance, balance + new - repay
            prev_amount, amount = amount, balance * close
            records.append({
                "F12506": day.strftime("%Y%m%d"),     # DATE as text here
                "F16013": code,
                "F34929": new,
                "F34930": repay,
                "F14214": balance - prev_balance,
                "F31813": prev_balance,
                "F14212": balance,
                "F14216": balance * 10000 // shares,  # basis points, an integer
                "F14213": amount,
                "F14215": amount - prev_amount,
            })
        return records

    def credit_daily(self, symbol: str) -> list[dict]:
        """credit_hist_info records over all trading days, oldest first."""
        return self._cached(("credit_hist_info", symbol), lambda: self._make_credit(symbol))

    def _make_credit(self, code: str) -> list[dict]:
        p = self._path(code)
        u = _rng("credit", code).random((len(p.close), 4))
        records = []
        margin = [int(p.shares[0]) // 150, 0]      # balance quantity, balance amount
        short = [int(p.shares[0]) // 2000, 0]
        for i, day in enumerate(self.trading_days):
            close, volume, shares = int(p.close[i]), int(p.volume[i]), int(p.shares[i])
            base = int(p.base[i])
            record = {"F12506": _ymd(day), "F16013": code}
            for state, scale, (k_new, k_repay), fields in (
                (margin, 0.04, (0, 1), ("F34529", "F34530", "F34531", "F34532", "F14218",
                                        "F14219", "F14090", "F14076", "F34533", "F34534")),
                (short, 0.004, (2, 3), ("F34523", "F34524", "F34525", "F34526", "F14221",
                                        "F14222", "F14081", "F14077", "F34527", "F34528")),
            ):
                new = int(volume * u[i, k_new] * scale)
                repay = min(state[0] + new, int(volume * u[i, k_repay] * scale))
                prev_qty, prev_amount = state
                state[0] = prev_qty + new - repay
                state[1] = state[0] * close
                record.update(zip(fields, (
                    new, new * base, repay, repay * base,
                    state[0] - prev_qty, state[1] - prev_amount, state[0], state[1],
                    round(100.0 * new / volume, 2), round(100.0 * state[0] / shares, 2))))
            records.append(record)
        return records

    # ------------------------------------------------------------ index history

    def index_daily(self, market: str, code: str) -> list[dict]:
        """hist_info records of an index over all trading days, oldest first."""
        return self._cached(("index_hist", market, code),
                            lambda: self._make_index_daily(market, code))

    def _index_closes(self, market: str, code: str) -> np.ndarray:
        return np.array([r["F15001"] for r in self.index_daily(market, code)])

    def _make_index_daily(self, market: str, code: str) -> list[dict]:
        info = self._index_info[market][code]
        n = len(self.trading_days)
        z = _rng("index", market, code).standard_normal((n, 4))
        u = _rng("index-volume", market, code).random((n, 3))
        anchor = level = info.level
        records = []
        for i, day in enumerate(self.trading_days):
            prev = level
            level = round(prev * math.exp(-0.01 * math.log(prev / anchor) + 0.01 * z[i, 0]), 2)
            open_ = round(prev * math.exp(0.004 * z[i, 1]), 2)
            high = round(max(open_, level) * (1 + 0.004 * abs(z[i, 2])), 2)
            low = round(min(open_, level) * (1 - 0.004 * abs(z[i, 3])), 2)
            chg = round(level - prev, 2)
            volume = int(3e8 * (0.7 + 0.6 * u[i, 0]) * info.level / 3000)
            marketcap = int(level * 7e11)
            records.append({
                "F12506": _ymd(day),
                "F16013": code,
                "F15009": open_,
                "F15010": high,
                "F15011": low,
                "F15001": level,
                "F15015": volume,
                "F15023": volume * 25000,
                "F15472": chg,
                "F15004": _pct(chg, prev),
                "F15006": 2 if chg > 0 else 5 if chg < 0 else 3,
                "F15028": marketcap,
                "F16143": 30_000_000_000,
                "F06023": round(25 + 10 * u[i, 1], 2),
                "F30812": int(marketcap * 0.6),
                "F18417": 18_000_000_000,
                "F33094": int(volume * 0.03 * u[i, 2]),
                "F33095": int(volume * 0.03 * u[i, 2]) * 25000,
            })
        return records

    # ------------------------------------------------------------ order book and ticks

    def quote(self, symbol: str) -> list[dict]:
        """hoga_info records: one, or two for MULTI_QUOTE_CODE."""
        return self._cached(("hoga_info", symbol), lambda: self._make_quote(symbol))

    def _make_quote(self, code: str) -> list[dict]:
        close = int(self._path(code).close[-1])
        rng = _rng("hoga", code)
        snapshots = 2 if code == MULTI_QUOTE_CODE else 1
        records = []
        for shift in range(snapshots):
            bid = close
            for _ in range(shift):
                bid = tick_up(bid)
            asks, bids = [tick_up(bid)], [bid]
            for _ in range(9):
                asks.append(tick_up(asks[-1]))
                bids.append(tick_down(bids[-1]))
            ask_qty = [int(q) for q in rng.integers(100, 50000, 10)]
            bid_qty = [int(q) for q in rng.integers(100, 50000, 10)]
            record = {"F16012": self._stock_info[code].isin, "F16013": code}
            for k in range(10):
                record[f"F{14501 + k}"] = asks[k]
                record[f"F{14531 + k}"] = bids[k]
                record[f"F{14511 + k}"] = ask_qty[k]
                record[f"F{14541 + k}"] = bid_qty[k]
            record.update({"F14565": sum(ask_qty), "F14567": sum(bid_qty),
                           "F14566": int(rng.integers(-5000, 5000)),
                           "F14568": int(rng.integers(-5000, 5000))})
            records.append(record)
        return records

    def ticks(self, symbol: str) -> list[dict]:
        """tick_info records of the latest trading day, in serial order."""
        return self._cached(("tick_info", symbol), lambda: self._make_ticks(symbol))

    def _make_ticks(self, code: str) -> list[dict]:
        p = self._path(code)
        rng = _rng("tick", code, self.latest_day)
        open_, high, low, close = (int(x[-1]) for x in (p.open, p.high, p.low, p.close))
        base, shares = int(p.base[-1]), int(p.shares[-1])
        low_limit, high_limit = limit_band(base)
        n = self.tick_count
        start, stop = 9 * 3600 + 1, 15 * 3600 + 20 * 60
        seconds = np.concatenate([[9 * 3600], np.sort(rng.integers(start, stop, n - 2)),
                                  [15 * 3600 + 30 * 60]])
        steps = rng.integers(-1, 2, n)
        volumes = rng.integers(1, max(2, int(p.volume[-1]) // n * 2), n)
        sides = rng.random(n) < 0.5
        extra = rng.integers(0, 100, n)
        records, price, volume_acc, amount_acc = [], open_, 0, 0
        for i in range(n):
            if i == n - 1:
                price = close
            elif i:
                moved = tick_up(price) if steps[i] > 0 else tick_down(price) if steps[i] < 0 else price
                price = _clamp(moved, low, high)
            auction = i in (0, n - 1)
            volume = int(volumes[i])
            volume_acc += volume
            amount_acc += volume * price
            s = int(seconds[i])
            hhmmss = (s // 3600) * 10000 + (s // 60 % 60) * 100 + s % 60
            buy = bool(sides[i])
            records.append({
                "F16013": code,
                "F16604": i + 1,
                "F15312": 1 if auction else 2,
                "F30612": hhmmss * 100 + int(extra[i]),   # HHMMSSxx, 7 digits before 10:00
                "F30613": price,
                "F30615": price - base,
                "F30616": _pct(price - base, base),
                "F30614": _chg_type(price, base, low_limit, high_limit),
                "F30618": volume,
                "F30617": volume_acc,
                "F15023": amount_acc,
                "F15022": 3 if auction else 1 if buy else 4,
                "F14501": price if buy else tick_up(price),
                "F14531": tick_down(price) if buy else price,
                "F14511": int(rng.integers(1, 20000)),
                "F14541": int(rng.integers(1, 20000)),
                "F15028": price * shares,
            })
        return records

    # ------------------------------------------------------------ within-day bars

    def _reference_close(self, code: str) -> int:
        """Close of the last trading day before today."""
        p = self._path(code)
        i = len(self.trading_days) - (2 if self.latest_day == self.today else 1)
        return int(p.close[max(i, 0)])

    @staticmethod
    def _nalum_stamps() -> list[dt.time]:
        stamps, t = [], dt.datetime.combine(dt.date(2000, 1, 1), NALUM_START)
        end = dt.datetime.combine(t.date(), NALUM_END)
        while t <= end:
            if not NALUM_GAP[0] < t.time() < NALUM_GAP[1]:
                stamps.append(t.time())
            t += dt.timedelta(seconds=10)
        return stamps

    def bars_10s(self, symbol: str) -> list[dict]:
        """nalum_info records of a stock: today's 10-second bars, oldest first."""
        return self._cached(("nalum_info", symbol), lambda: self._make_bars_10s(symbol))

    def _make_bars_10s(self, code: str) -> list[dict]:
        ref = self._reference_close(code)
        low_limit, high_limit = limit_band(ref)
        rng = _rng("nalum", code, self.today)
        stamps = self._nalum_stamps()
        z = rng.standard_normal((len(stamps), 3))
        volumes = rng.integers(10, 5000, len(stamps))
        records, price, volume_acc, amount_acc = [], ref, 0, 0
        for i, stamp in enumerate(stamps):
            open_ = price
            price = _clamp(round_tick(open_ * math.exp(0.002 * z[i, 0])), low_limit, high_limit)
            high = min(high_limit, round_tick(max(open_, price) * (1 + 0.001 * abs(z[i, 1])), "up"))
            low = max(low_limit, round_tick(min(open_, price) * (1 - 0.001 * abs(z[i, 2])), "down"))
            volume = int(volumes[i])
            amount = volume * price
            volume_acc += volume
            amount_acc += amount
            records.append(self._bar_10s(code, stamp, i, open_, high, low, price, volume, amount,
                                         volume_acc, amount_acc, price - ref, _pct(price - ref, ref),
                                         _chg_type(price, ref, low_limit, high_limit)))
        return records

    def index_bars_10s(self, market: str, code: str) -> list[dict]:
        """nalum_info records of an index: today's 10-second bars, oldest first."""
        return self._cached(("index_nalum", market, code),
                            lambda: self._make_index_bars(market, code))

    def _make_index_bars(self, market: str, code: str) -> list[dict]:
        closes = self._index_closes(market, code)
        ref = float(closes[-2] if self.latest_day == self.today and len(closes) > 1 else closes[-1])
        rng = _rng("index_nalum", market, code, self.today)
        stamps = self._nalum_stamps()
        z = rng.standard_normal((len(stamps), 3))
        volumes = rng.integers(10_000, 500_000, len(stamps))
        records, level, volume_acc, amount_acc = [], ref, 0, 0
        for i, stamp in enumerate(stamps):
            open_ = level
            level = round(open_ * math.exp(0.0005 * z[i, 0]), 2)
            high = round(max(open_, level) * (1 + 0.0003 * abs(z[i, 1])), 2)
            low = round(min(open_, level) * (1 - 0.0003 * abs(z[i, 2])), 2)
            volume = int(volumes[i])
            amount = volume * 25000
            volume_acc += volume
            amount_acc += amount
            chg = round(level - ref, 2)
            records.append(self._bar_10s(code, stamp, i, open_, high, low, level, volume, amount,
                                         volume_acc, amount_acc, chg, _pct(chg, ref),
                                         2 if chg > 0 else 5 if chg < 0 else 3))
        return records

    def _bar_10s(self, code, stamp, i, open_, high, low, close, volume, amount, volume_acc,
                 amount_acc, chg, chg_pct, chg_type) -> dict:
        return {
            "F20004_01": _hhmmss(stamp) * 100 + (i * 7) % 100,   # HHMMSSxx
            "F20044_01": _ymd(self.today),
            "F16013": code,
            "F20005_01": open_,
            "F20006_01": high,
            "F20007_01": low,
            "F20008_01": close,
            "F20010_01": volume,
            "F20011_01": amount,
            "F20012_01": volume_acc,
            "F20013_01": amount_acc,
            "F20019_01": chg,
            "F20041_01": chg_pct,
            "F20046_01": chg_type,
        }

    def bars_1m(self, symbol: str, day: dt.date) -> list[dict]:
        """nalum_date records: 1-minute bars 09:00..15:30 of a trading day, else []."""
        i = self.day_index(day)
        if i is None:
            return []
        return self._cached(("nalum_date", symbol, day), lambda: self._make_bars_1m(symbol, i))

    def _make_bars_1m(self, code: str, i: int) -> list[dict]:
        p = self._path(code)
        day = self.trading_days[i]
        open_, high, low, close = (int(x[i]) for x in (p.open, p.high, p.low, p.close))
        base = int(p.base[i])
        low_limit, high_limit = limit_band(base)
        minutes = [9 * 60 + k for k in range(6 * 60 + 31)]
        rng = _rng("nalum_date", code, day)
        steps = rng.integers(-2, 3, len(minutes))
        volumes = rng.integers(1, max(2, int(p.volume[i]) // len(minutes) * 2), len(minutes))
        peak, trough = (int(k) for k in rng.integers(0, len(minutes), 2))
        records, price, volume_acc, amount_acc = [], open_, 0, 0
        for k, minute in enumerate(minutes):
            bar_open = price
            moved = price
            for _ in range(abs(int(steps[k]))):
                moved = tick_up(moved) if steps[k] > 0 else tick_down(moved)
            price = close if k == len(minutes) - 1 else _clamp(moved, low, high)
            bar_high = high if k == peak else max(bar_open, price)
            bar_low = low if k == trough else min(bar_open, price)
            volume = int(volumes[k])
            volume_acc += volume
            amount_acc += volume * price
            records.append({
                "F20004_02": (minute // 60 * 10000 + minute % 60 * 100) * 100,
                "F20044_02": _ymd(day),
                "F16013": code,
                "F20005_02": bar_open,
                "F20006_02": bar_high,
                "F20007_02": bar_low,
                "F20008_02": price,
                "F20010_02": volume,
                "F20011_02": volume * price,
                "F20012_02": volume_acc,
                "F20013_02": amount_acc,
                "F20019_02": price - base,
                "F20041_02": _pct(price - base, base),
                "F20046_02": _chg_type(price, base, low_limit, high_limit),
            })
        return records

    # ------------------------------------------------------------ rankings

    def sector_codes(self, market: str, sector: str) -> list[str] | None:
        if sector == "1":
            return list(self._stock_codes[market])
        return list(SECTORS[market].get(sector, ())) or None

    def ranking(self, market: str, sector: str) -> list[dict] | None:
        """rank records of a sector (unsorted), or None for an unknown sector."""
        codes = self.sector_codes(market, sector)
        if codes is None:
            return None
        rows = [self._rank_row(code) for code in codes]
        if market == "m001" and sector == "1":
            rows.append(self._unlisted_rank_row())
        return rows

    def _rank_row(self, code: str) -> dict:
        last = self.daily(code)[-1]
        info = self._stock_info[code]
        prev_close = last["F15001"] - last["F15472"]
        return {
            "F16013": code,
            "F15009": last["F15009"],
            "F15010": last["F15010"],
            "F15011": last["F15011"],
            "F15001": last["F15001"],
            "F15015": last["F15015"],
            "F15023": last["F15023"],
            "F03003": 0 if code == RANK_ZERO_PREV_CODE else prev_close,
            "F15006": last["F15006"],
            "F15028": last["F15028"],
            "F16002": info.name,
            "F16004": info.name_en,
            "F15004": last["F15004"],      # criterion only; no column table names it
        }

    @staticmethod
    def _unlisted_rank_row() -> dict:
        return {"F16013": RANK_UNLISTED_CODE, "F15009": 5000, "F15010": 5200, "F15011": 4900,
                "F15001": 5100, "F15015": 1_000_000, "F15023": 5_100_000_000, "F03003": 5000,
                "F15006": 2, "F15028": 51_000_000_000, "F16002": "미상장 종목",
                "F16004": "Unlisted Co", "F15004": 2.0}

    def _period_dates(self, i0: int, i1: int) -> dict:
        return {"SDATE": self.trading_days[i0].strftime("%Y%m%d"),
                "EDATE": self.trading_days[i1 - 1].strftime("%Y%m%d")}

    def _broker_sums(self, code: int, market: str, size: float) -> np.ndarray:
        def make():
            n = len(self.trading_days)
            scale = size * (1.0 if market == "m001" else 0.6)
            volume = (_rng("broker", code, market).lognormal(0, 0.3, (n, 2))
                      * 4e6 * scale).astype(np.int64)
            price = _rng("broker-price", code, market).uniform(30000, 60000, (n, 2))
            table = np.column_stack([volume[:, 0], (volume[:, 0] * price[:, 0]).astype(np.int64),
                                     volume[:, 1], (volume[:, 1] * price[:, 1]).astype(np.int64)])
            return np.vstack([np.zeros((1, 4), np.int64), np.cumsum(table, axis=0)])
        return self._cached(("broker", code, market), make)

    def brokers(self, market: str, i0: int, i1: int) -> list[dict]:
        """member_date records over trading days [i0, i1), in service order."""
        if i0 >= i1:
            return []
        records = []
        for code, name, name_en, markets, size in BROKERS:
            if market not in markets:
                continue
            sums = self._broker_sums(code, market, size)
            buy_vol, buy_amt, sell_vol, sell_amt = (int(x) for x in sums[i1] - sums[i0])
            records.append({
                "BRKCODE": code,
                **self._period_dates(i0, i1),
                "KORBRKNAME": name,
                "BRKNAMEE": name_en,
                "BRKBUYVOL": buy_vol,
                "BRKBUYAMT": buy_amt,
                "BRKSELLVOL": sell_vol,
                "BRKSELLAMT": sell_amt,
            })
        return records

    def block_period(self, market: str, i0: int, i1: int) -> list[dict]:
        """rank_mass_date records: stocks with block trades in [i0, i1)."""
        if i0 >= i1:
            return []
        records = []
        for code in self._stock_codes[market]:
            totals = [int(x) for x in self._block_sums(code)[i1] - self._block_sums(code)[i0]]
            block_total = sum(totals[7:])
            if block_total:
                records.append({"F16013": code, **self._period_dates(i0, i1),
                                **dict(zip(self._BLOCK_FIELDS, totals)),
                                "F33368": block_total})   # the criterion; no column names it
        return records

    def short_period(self, market: str, i0: int, i1: int) -> list[dict]:
        """rank_short_date records over trading days [i0, i1)."""
        if i0 >= i1:
            return []
        records = []
        for code in self._stock_codes[market]:
            volume, amount, short_volume, short_amount = (
                int(x) for x in self._short_sums(code)[i1] - self._short_sums(code)[i0])
            records.append({"F16013": code, **self._period_dates(i0, i1),
                            "F15015": volume, "F15023": amount,
                            "F33094": short_volume, "F33095": short_amount})
        return records

    def _investor_sums(self, code: str) -> np.ndarray:
        """Cumulative investor grid per day: shape (days + 1, 90), grid order."""
        def make():
            p = self._path(code)
            n = len(p.close)
            price = (p.amount // np.maximum(p.volume, 1)).astype(np.int64)

            def split(volume, side):
                shares = _rng("invest", code, side).dirichlet(_INVESTOR_SHARE, n)
                parts = np.floor(shares * volume[:, None]).astype(np.int64)
                parts[:, 0] += volume - parts.sum(axis=1)      # rounding rest to individuals
                return parts

            def totals(parts):
                by = dict(zip(_BASE_INVESTORS, parts.T))
                by["08"] = sum(by[s] for s in ("01", "02", "03", "04", "05", "06", "13", "07"))
                by["11"] = by["14"] + by["15"]
                by["12"] = by["08"] + by["10"] + by["11"] + by["09"]
                return np.column_stack([by[suffix] for _, suffix in INVESTOR_TYPES])

            buy_vol, sell_vol = totals(split(p.volume, "buy")), totals(split(p.volume, "sell"))
            buy_amt, sell_amt = buy_vol * price[:, None], sell_vol * price[:, None]
            grid = np.hstack([buy_vol, sell_vol, buy_vol - sell_vol,
                              buy_amt, sell_amt, buy_amt - sell_amt])
            return np.vstack([np.zeros((1, grid.shape[1]), np.int64), np.cumsum(grid, axis=0)])
        return self._cached(("invest", code), make)

    def investor_period(self, market: str, i0: int, i1: int, dated: bool = True) -> list[dict]:
        """rank_invest_date records over [i0, i1); without dates for rank_invest."""
        if i0 >= i1:
            return []
        records = []
        for code in self._stock_codes[market]:
            sums = self._investor_sums(code)
            record = {"F16013": code, **(self._period_dates(i0, i1) if dated else {})}
            record.update(zip(INVESTOR_FIELDS, (int(x) for x in sums[i1] - sums[i0])))
            records.append(record)
        return records

    def investor_today(self, market: str) -> list[dict]:
        """rank_invest records: the latest trading day, no period dates."""
        n = len(self.trading_days)
        return self.investor_period(market, n - 1, n, dated=False)
