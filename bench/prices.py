"""An in-memory price source in place of daily_stock: synthetic daily prices, no service."""

import datetime

import numpy as np
import pandas as pd

FIRST_DAY = datetime.date(2000, 1, 3)


class PriceSource:
    """daily_stock(symbol, start_date, end_date) over `days` weekdays of synthetic prices per stock."""

    def __init__(self, days: int, seed: int = 1):
        self.days = days
        self.seed = seed
        self.calendar = pd.bdate_range(FIRST_DAY, periods=days)
        self.tables: dict[str, pd.DataFrame] = {}
        self.calls = 0

    def table(self, symbol: str) -> pd.DataFrame:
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

    def __call__(self, symbol, start_date=None, end_date=None):
        self.calls += 1
        table = self.table(symbol)
        dates = table["DATE"].to_numpy()
        first = np.searchsorted(dates, np.datetime64(pd.Timestamp(start_date)), "left")
        last = np.searchsorted(dates, np.datetime64(pd.Timestamp(end_date)), "right")
        if first >= last:
            raise ValueError("데이터 없음")
        return table.iloc[first:last].reset_index(drop=True)
