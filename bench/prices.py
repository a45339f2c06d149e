"""An in-memory price source in place of daily_stock: synthetic daily prices, no service.

Each stock's whole history is made once; a request answers with a slice of it
relabelled 0 to n-1 (a view, as an in-process cache of histories would give),
and, with `keep_answers`, a request made before with the same table. The
source keeps the time it spends, so that a benchmark can show the backtest's
own cost apart from it. Beside it, the silent logger the backtests run with.
"""

import datetime
import logging
import time

import numpy as np
import pandas as pd

FIRST_DAY = datetime.date(2000, 1, 3)


class PriceSource:
    """daily_stock(symbol, start_date, end_date) over `days` weekdays of synthetic prices per stock."""

    def __init__(self, days: int, seed: int = 1, keep_answers: bool = True):
        self.days = days
        self.seed = seed
        self.calendar = pd.bdate_range(FIRST_DAY, periods=days)
        self._ordinals = np.array([day.toordinal() for day in self.calendar])
        self.tables: dict[str, pd.DataFrame] = {}
        self._answers: dict[tuple, pd.DataFrame] | None = {} if keep_answers else None
        self.calls = 0
        self.seconds = 0.0

    def table(self, symbol: str) -> pd.DataFrame:
        """The stock's whole history."""
        if symbol not in self.tables:
            rng = np.random.default_rng([self.seed, int(symbol)])
            close = np.maximum(1000, (50_000 * np.exp(np.cumsum(rng.normal(0, 0.02, self.days)))).astype(np.int64))
            self.tables[symbol] = pd.DataFrame({
                "DATE": self.calendar,
                "SYMBOL": pd.array([symbol] * self.days, dtype="string"),
                "CLOSE": close,
                "CLOSE_NOTADJ": close,
                "CHG_TYPE": np.full(self.days, 2, dtype=np.int64),
            })
        return self.tables[symbol]

    def closes(self, symbol: str) -> np.ndarray:
        return self.table(symbol)["CLOSE"].to_numpy()

    def __call__(self, symbol, start_date=None, end_date=None):
        began = time.perf_counter()
        self.calls += 1
        key = (symbol, start_date, end_date)
        answer = None if self._answers is None else self._answers.get(key)
        if answer is None:
            first = np.searchsorted(self._ordinals, _ordinal(start_date), "left")
            last = np.searchsorted(self._ordinals, _ordinal(end_date), "right")
            if first >= last:
                self.seconds += time.perf_counter() - began
                raise ValueError("데이터 없음")
            answer = self.table(symbol).iloc[first:last]
            answer.index = pd.RangeIndex(last - first)
            if self._answers is not None:
                self._answers[key] = answer
        self.seconds += time.perf_counter() - began
        return answer


def quiet_logger() -> logging.Logger:
    """A logger that takes every line and writes none, as a silenced run's would."""
    logger = logging.getLogger("bench.backtest")
    logger.handlers[:] = [logging.NullHandler()]
    logger.propagate = False
    return logger


def _ordinal(date) -> int:
    if isinstance(date, datetime.date):  # timestamps included
        return date.toordinal()
    return pd.Timestamp(date).toordinal()
