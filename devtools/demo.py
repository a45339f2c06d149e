"""make demo: the main job of tulvan against the local market-data service.

Starts the service, points tulvan at it, and walks through what a user does first:
a raw service request, a name search, a year of daily prices with a few indicators
appended, the order book and the latest ticks, and the largest KOSPI stocks.
"""

import datetime
import os

import pandas as pd

from devtools.market_service import MarketService

API_ID, API_KEY = "demo-id", "demo-key"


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


if __name__ == "__main__":
    main()
