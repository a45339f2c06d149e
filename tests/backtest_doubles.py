"""Test doubles for the backtests: an ordered journal of what a run tells its
user, a price source in place of daily_stock, the market both backtest modules
see while a test runs (the `market_doubles` fixture of conftest.py), and dates
stored as a caller may store them."""

import datetime

import numpy as np
import pandas as pd

from tulvan._utils import _date2dt
from tulvan.analysis.stock.backtest import portfolio, refem

# The modules whose market the doubles replace.
MODULES = (refem, portfolio)


class Journal:
    """Stands in for the run's logger (`info`, `warning`) and for the `warnings`
    module a backtest module holds, so a test sees the warning and the log line
    of a refused order in the order they were made."""

    def __init__(self):
        self.entries = []

    # the logger
    def info(self, text):
        self.entries.append(("info", text))

    def warning(self, text):
        self.entries.append(("warning", text))

    # the warnings module
    def warn(self, message, category):
        self.entries.append(("warn", category.__name__, message))

    def lines(self, kind=None):
        return [entry[-1] for entry in self.entries if kind is None or entry[0] == kind]

    def reports(self):
        return [entry for entry in self.entries if entry[0] != "info"]


def price_table(symbol, rows):
    """A price table of (date, close, chg_type) rows, or (date, close, chg_type, close_notadj)."""
    return pd.DataFrame({
        "DATE": pd.to_datetime([row[0] for row in rows]),
        "SYMBOL": pd.array([symbol] * len(rows), dtype="string"),
        "CLOSE": pd.array([row[1] for row in rows], dtype="int64"),
        "CHG_TYPE": pd.array([row[2] for row in rows], dtype="int64"),
        "CLOSE_NOTADJ": pd.array([row[3] if len(row) > 3 else row[1] for row in rows], dtype="int64"),
    })


class Prices:
    """daily_stock(symbol, start_date, end_date) over fixed price tables, recording each request."""

    def __init__(self, tables):
        self.tables = tables
        self.requests = []

    def __call__(self, symbol, start_date=None, end_date=None):
        self.requests.append((symbol, start_date, end_date))
        if symbol not in self.tables:
            raise ValueError(f'symbol="{symbol}" : 알 수 없는 종목코드입니다')
        table = self.tables[symbol]
        days = table["DATE"].dt.date
        rows = table[(days >= _date2dt(start_date)) & (days <= _date2dt(end_date))]
        if rows.empty:
            raise ValueError("데이터 없음")
        return rows.reset_index(drop=True)


class MarketDoubles:
    """The market as refem and portfolio see it, from memory: the price source, the stock-code list and the
    warnings module replaced in both modules at once (so none is forgotten), the warnings going to the journal,
    which the run helpers below also hand to the run as its logger. Nothing is priced until `serve`."""

    def __init__(self, monkeypatch):
        self.monkeypatch = monkeypatch
        self.journal = Journal()
        self.serve({})
        self.symbol_lists = 0
        doubles = {"warnings": self.journal, "daily_stock": self.daily_stock, "_get_stock_symbols": self.stock_symbols}
        for module in MODULES:
            for name, double in doubles.items():
                monkeypatch.setattr(module, name, double)

    def serve(self, tables, codes=None, note_requests=False):
        """Prices from {code: price rows} (see price_table); the stock-code list is `codes`, else the priced codes.
        With `note_requests` each price request and stock-code list also goes into the journal, in order."""
        self.prices = Prices({code: price_table(code, rows) for code, rows in tables.items()})
        self.codes = frozenset(tables if codes is None else codes)
        self.note_requests = note_requests
        return self

    def daily_stock(self, symbol, start_date=None, end_date=None):
        if self.note_requests:
            self.journal.entries.append(("daily_stock", symbol, start_date, end_date))
        return self.prices(symbol, start_date, end_date)

    def stock_symbols(self):
        self.symbol_lists += 1
        if self.note_requests:
            self.journal.entries.append(("stock symbols",))
        return self.codes

    # the four runs, logging to the journal
    def update(self, *args, **kwargs):
        return refem.backtest_update_stock_daily(*args, logger=self.journal, **kwargs)

    def run(self, *args, **kwargs):
        return refem.backtest_stock_daily(*args, logger=self.journal, **kwargs)

    def day(self, orders, date, results=None, positions=None, **kwargs):
        return portfolio.backtest_update_stock_port_daily(orders, date, results, positions, logger=self.journal,
                                                          **kwargs)

    def port_run(self, *args, **kwargs):
        return portfolio.backtest_stock_port_daily(*args, logger=self.journal, **kwargs)


# Dates as a caller may store them, each naming the same day at the exchange (in Seoul).
SEOUL = "Asia/Seoul"


def at_half_past_three(dates):
    return dates + np.timedelta64(15 * 60 + 30, "m")


def in_seoul(dates):
    return dates.dt.tz_localize(SEOUL)


def in_utc(dates):
    # Seoul's midnight is 15:00 the day before in UTC: read by that wall clock, a day early
    return in_seoul(dates).dt.tz_convert("UTC")


def in_new_york(dates):
    return in_seoul(dates).dt.tz_convert("America/New_York")


# Dates as texts carrying an offset: each names an instant, 05:00 in Seoul on the day, as the ISO text of
# that offset's wall clock ("2023-01-02T20:00:00Z" for the 3rd); by their own wall clock "Z", "z" (RFC 3339
# allows either case), "+00:00" and "-10:00" name the day before.
OFFSETS = {"Z": datetime.timezone.utc, "z": datetime.timezone.utc, "+00:00": datetime.timezone.utc,
           "-10:00": datetime.timezone(datetime.timedelta(hours=-10)),
           "+09:00": datetime.timezone(datetime.timedelta(hours=9)),
           "+05:30": datetime.timezone(datetime.timedelta(hours=5, minutes=30))}
FIVE_HOURS = datetime.timedelta(hours=5)


def offset_text(stamp, offset):
    text = (stamp.tz_localize(SEOUL) + FIVE_HOURS).tz_convert(OFFSETS[offset]).isoformat()
    return text.replace("+00:00", offset) if offset in ("Z", "z") else text


def texts_at(*offsets):
    """Dates restated as texts with the offsets given, taken in turn from row to row; None is a text without one
    (Seoul's wall clock, as it stands)."""
    def restate(dates):
        return pd.Series([(day + FIVE_HOURS).isoformat() if offset is None
                          else offset_text(day, offset)
                          for day, offset in zip(dates, offsets * len(dates))], index=dates.index, dtype=object)
    restate.__name__ = "texts_at" + "".join(f"_{offset}" for offset in offsets)
    return restate


def padded(restate):
    """A restatement as texts, each with a blank on either side (as _date2dt reads them, stripped)."""
    def texts(dates):
        return " " + restate(dates) + " "
    texts.__name__ = restate.__name__ + "_padded"
    return texts


def as_stamps(restate):
    """A restatement as texts, given as the aware time stamps the texts name (in their own offsets)."""
    def stamps(dates):
        return restate(dates).map(pd.Timestamp).astype(object)
    stamps.__name__ = restate.__name__ + "_as_stamps"
    return stamps


def one_date(restate, day):
    """One date (a text or a time stamp at midnight) restated."""
    return restate(pd.Series([pd.Timestamp(day)])).iloc[0]


def seoul_days(dates):
    """A column of dates as the days they name in Seoul, naive, at midnight."""
    if getattr(dates.dtype, "tz", None) is not None:
        dates = dates.dt.tz_convert(SEOUL).dt.tz_localize(None)
    return dates.dt.normalize()
