"""make demo: the main job of tulvan against the local market-data service.

Starts the service, points tulvan at it, and walks through what a user does first:
a raw service request, a name search, a year of daily prices with a few indicators
appended, the order book and the latest ticks, the largest KOSPI stocks, and a
moving-average backtest of 005930 and a three-stock portfolio backtest with their statistics
and charts (written to demo-output/backtest_005930.html and demo-output/backtest_portfolio.html).
"""

import datetime
import logging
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

        # a moving-average crossing on 005930: buy 100 shares when the 5-day average
        # crosses above the 20-day one, sell them when it crosses back below
        df_order = crossing_orders(tl.sma(tl.sma(prices, 5), 20), quantity=100)
        show(f"an order table of {len(df_order)} crossings of SMA_5 and SMA_20", df_order.head())
        df_result = tl.backtest_stock_daily(
            "005930", df_order, prices["DATE"].iloc[0], prices["DATE"].iloc[-1], init_cash=10_000_000,
            close_on_end=True, broker_fee_percent=0.015, exchange_fee_percent=0.0036, trade_tax_percent=0.23,
            slippage_tick=1, loglevel=logging.WARNING)  # the refusals only, not a line per day
        show("backtest_stock_daily: the last days of the run (sold out on the last day)",
             df_result[["DATE", "PRICE", "ORDER", "QTY", "FEE", "TRADE_TAX", "CASH", "POSITION", "TOTAL_VALUE",
                        "PROFIT"]].tail())
        show("backtest_stats_stock_daily", tl.backtest_stats_stock_daily(df_result))
        OUTPUT.mkdir(exist_ok=True)
        chart = OUTPUT / "backtest_005930.html"
        tl.backtest_plot_stock_daily(df_result).write_html(chart, include_plotlyjs=True)
        print(f"\nbacktest_plot_stock_daily: chart written to {chart}")

        # three stocks and one cash account: bought on the first day, rebalanced half-way, sold out at the end
        first, middle, last = prices["DATE"].iloc[[0, len(prices) // 2, -1]]
        df_port_order = pd.DataFrame({
            "DATE": [first, first, first, middle, middle],
            "SYMBOL": ["005930", "000660", "105560", "005930", "105560"],
            "ORDER": [100, 40, 80, -50, 40],
        })
        results = tl.backtest_stock_port_daily(
            df_port_order, first, last, init_cash=30_000_000, close_on_end=True, broker_fee_percent=0.015,
            exchange_fee_percent=0.0036, trade_tax_percent=0.23, loglevel=logging.WARNING)
        show("backtest_stock_port_daily: the summed \"TOTAL\" table's last days",
             results["TOTAL"][["DATE", "POSITION", "CASHFLOW", "CASH", "STOCK_VALUE", "TOTAL_VALUE", "PROFIT",
                               "DRAWDOWN"]].tail())
        show("backtest_stats_stock_daily of \"TOTAL\"", tl.backtest_stats_stock_daily(results["TOTAL"]))
        chart = OUTPUT / "backtest_portfolio.html"
        tl.backtest_plot_stock_daily(results["TOTAL"]).write_html(chart, include_plotlyjs=True)
        print(f"\nbacktest_plot_stock_daily of \"TOTAL\": chart written to {chart}")


def crossing_orders(prices, quantity):
    """An order table: buy `quantity` where SMA_5 crosses above SMA_20, sell them where it crosses below."""
    above = (prices["SMA_5"] > prices["SMA_20"]).where(prices["SMA_20"].notna())
    dates, orders, held = [], [], 0
    for date, now, before in zip(prices["DATE"], above, above.shift()):
        if now == before or now != now or before != before:  # no crossing, or an average not there yet
            continue
        order = quantity if now and not held else -held if not now and held else 0
        if order:
            dates.append(date)
            orders.append(order)
            held += order
    return pd.DataFrame({"DATE": dates, "ORDER": orders})


if __name__ == "__main__":
    main()
