"""Local HTTPS market-data service for tests, the demo and the benchmarks.

Development tool only; it is not part of the installed package.
"""

from .data import (
    BOTH_MARKETS_CODE,
    HOLIDAYS,
    LIMIT_CODE,
    MULTI_QUOTE_CODE,
    NALUM_GAP,
    RANK_SECTOR_CODE,
    RANK_UNLISTED_CODE,
    RANK_ZERO_PREV_CODE,
    SPLIT_CODE,
    SPLIT_DATE,
    MarketData,
)
from .server import FAILURE_KINDS, MarketService, Query, RecordedRequest

__all__ = [
    "BOTH_MARKETS_CODE", "FAILURE_KINDS", "HOLIDAYS", "LIMIT_CODE", "MULTI_QUOTE_CODE",
    "NALUM_GAP", "RANK_SECTOR_CODE", "RANK_UNLISTED_CODE", "RANK_ZERO_PREV_CODE",
    "SPLIT_CODE", "SPLIT_DATE", "MarketData", "MarketService", "Query", "RecordedRequest",
]
