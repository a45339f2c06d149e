"""make demo: the main job of tulvan against the local market-data service.

Starts the service, points tulvan at it, and walks through what a user does first:
a raw service request, a name search, a year of daily prices with a few indicators
appended, the order book and the latest ticks, the largest KOSPI stocks, and the
statistics and chart of a backtest (the chart is written to demo-output/backtest_005930.html).
"""

import datetime
import os
from pathlib import Path

import pandas as pd

from devtools.market_service import MarketService

API_ID, API_KEY = "demo-id", "demo-key"
OUTPUT = Path(__file__).resolve().parent.parent / "demo-output"


def show(title, value):
    print(f"\n=== {title}")
    print(value)


def main():
    with MarketService(api_id=API_ID, api_key=API_KEY) as service:
        # tulvan reads the host when it is imported, the credentials at every request
        os.environ.update(
            TULVAN_API_HOST=service.host,
            REQUESTS_CA_BUNDLE=service.ca_file,
            TULVAN_API_ID=API_ID,
            TULVAN_API_KEY=API_KEY,
        )
        import numpy as np

        import tulvan as tl

        pd.set_option("display.width", 160)
        pd.set_option("display.max_columns", 12)
        print(f"local market-data service at https://{service.host}")

        end = datetime.date.today()
        start = end - datetime.timedelta(days=14)
        raw = tl.call_api(
            "/stock/m001/hist_info",
            {"jcode": "005930", "sdate": start.strftime("%Y%m%d"), "edate": end.strftime("%Y%m%d")},
            column_info=[
                ("F12506", "DATE", datetime.datetime),
                ("F15001", "CLOSE", np.int64),
                ("F15015", "VOLUME", np.int64),
            ],
            sort_key="DATE",
        )
        show("call_api: two weeks of 005930 with a three-column table", raw)

        show('symbol_search_stock("삼성")', tl.symbol_search_stock("삼성")[["SYMBOL", "NAME", "SEC_TYPE", "MARKET"]])

        prices = tl.daily_stock("005930")
        show(f"daily_stock(\"005930\"): {len(prices)} trading days, {prices['DATE'].min():%Y-%m-%d} to "
             f"{prices['DATE'].max():%Y-%m-%d}", prices[["DATE", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "CHG_PCT"]].tail())

        # indicators are appended to the price table as new columns, named by the library
        with_indicators = tl.ha(tl.kama(tl.ema(tl.sma(prices, 20))))
        show("sma(prices, 20), ema, kama and Heikin-Ashi candles appended to the price table",
             with_indicators[["DATE", "CLOSE", "SMA_20", "EMA_10", "KAMA_10_2_30", "HA_open", "HA_close"]].tail())

        book = tl.quote_stock("005930")
        show('quote_stock("005930"): best five levels',
             pd.DataFrame({level: [book[f"ASK{level}"], book[f"ASKQTY{level}"], book[f"BID{level}"], book[f"BIDQTY{level}"]]
                           for level in range(1, 6)}, index=["ASK", "ASKQTY", "BID", "BIDQTY"]))
        show('trade_stock("005930", 10): the latest ticks',
             tl.trade_stock("005930", 10)[["SERIAL", "TIME", "PRICE", "VOLUME", "VOLUME_ACC"]])

        show('rank_kospi_stocks("MARKETCAP"): the ten largest KOSPI stocks',
             tl.rank_kospi_stocks("MARKETCAP").head(10)[["SYMBOL", "NAME", "CLOSE", "CHG_PCT", "MARKETCAP", "SEC_TYPE"]])

        # PLACEHOLDER until the backtest engine lands: a result table made by hand over
        # the year's closes; replace with tl.backtest_stock_daily("005930", orders, ...).
        df_result = placeholder_result_table(prices, {20: 100, 120: -60, 200: -40}, init_cash=10_000_000)
        show("backtest_stats_stock_daily: buy 100 shares of 005930, sell them in two steps",
             tl.backtest_stats_stock_daily(df_result))
        OUTPUT.mkdir(exist_ok=True)
        chart = OUTPUT / "backtest_005930.html"
        tl.backtest_plot_stock_daily(df_result).write_html(chart, include_plotlyjs=True)
        print(f"\nbacktest_plot_stock_daily: chart written to {chart}")


def placeholder_result_table(prices, orders, init_cash):
    """A result table over the closes for {trading-day number: quantity}: fills at the close, no costs."""
    rows, cash, lots, peak = [], init_cash, [], init_cash
    for day, (date, close) in enumerate(zip(prices["DATE"], prices["CLOSE"])):
        qty = orders.get(day, 0)
        real_profit = 0
        if qty > 0:
            lots.append([qty, close])
        for _ in range(-qty):  # first in, first out, one share at a time
            real_profit += close - lots[0][1]
            lots[0][0] -= 1
            if lots[0][0] == 0:
                lots.pop(0)
        cash -= qty * close
        position = sum(lot[0] for lot in lots)
        hist_value = sum(lot[0] * lot[1] for lot in lots)
        total_value = cash + position * close
        peak = max(peak, total_value) if rows else init_cash
        rows.append({
            "DATE": date, "SYMBOL": prices["SYMBOL"].iloc[0], "PRICE": close, "ORDER": qty, "QTY": qty,
            "TRADE_PRICE": close if qty else 0, "FEE": 0, "TRADE_TAX": 0, "SLIPPAGE": 0, "CASHFLOW": -qty * close,
            "CASH": cash, "POSITION": position, "AVG_PRICE": hist_value / position if position else 0.0,
            "HIST_VALUE": hist_value, "STOCK_VALUE": position * close, "TOTAL_VALUE": total_value,
            "REAL_PROFIT": real_profit, "UNREAL_PROFIT": position * close - hist_value,
            "PROFIT": total_value - init_cash, "HIGHWATERMARK": peak, "DRAWDOWN": peak - total_value,
        })
    df = pd.DataFrame(rows)
    df["SYMBOL"] = df["SYMBOL"].astype("string")
    return df


if __name__ == "__main__":
    main()
