"""The column names, order and types of the query tables, through the local service.

Several tables list the same service fields; this pins what each one hands the caller. The daily
histories, the stock lists and the 1-minute stock bars are pinned with their own tests."""

import pytest

from tulvan.data.stock import nalum, rank

S, I, F, T, O = "string", "int64", "float64", "datetime64[ns]", "object"


def each(dtype, names):
    return [(name, dtype) for name in names.split()]


INDEX_LIST = each(S, "SYMBOL NAME NAME_EN")
BOOK = (
    each(S, "ISIN SYMBOL")
    + each(I, " ".join(f"ASK{k} BID{k} ASKQTY{k} BIDQTY{k}" for k in range(1, 11)))
    + each(I, "ASKQTY BIDQTY ASKQTY_CHG BIDQTY_CHG")
)
TICKS = (
    each(S, "SYMBOL") + each(I, "SERIAL SESSION TIME PRICE CHG") + each(F, "CHG_PCT")
    + each(I, "CHG_TYPE VOLUME VOLUME_ACC AMOUNT_ACC TRADE_TYPE ASK BID ASKQTY BIDQTY MARKETCAP")
)


def bars(price):
    return (
        each(T, "DATETIME DATE") + each(O, "TIME") + each(S, "SYMBOL") + each(price, "OPEN HIGH LOW CLOSE")
        + each(I, "VOLUME AMOUNT VOLUME_ACC AMOUNT_ACC") + each(price, "CHG") + each(F, "CHG_PCT")
        + each(I, "CHG_TYPE")
    )


PRICES = each(S, "SYMBOL") + each(I, "OPEN HIGH LOW CLOSE VOLUME AMOUNT")
KOSPI_CHANGES = each(I, "PREV_CLOSE") + each(F, "CHG_PCT") + each(I, "CHG_TYPE")
KOSDAQ_CHANGES = each(I, "CHG_TYPE PREV_CLOSE") + each(F, "CHG_PCT")
SECTOR_TAIL = each(I, "MARKETCAP") + each(S, "NAME NAME_EN SEC_TYPE MARKET")
PERIOD_HEAD = each(S, "SYMBOL START_DATE END_DATE")
INVESTOR_GRID = each(I, " ".join(
    f"{block}_{investor}"
    for block in "VOLUME_BUY VOLUME_SELL VOLUME_NET AMOUNT_BUY AMOUNT_SELL AMOUNT_NET".split()
    for investor in "ALL INS IND FOR ETC INS_SEC INS_INS INS_ASM INS_BNK INS_OTH INS_PNS INS_PEF INS_ETC "
    "FOR_REG FOR_ETC".split()
))

KOSDAQ = "코스닥"

# the query, the (column, dtype) pairs of its table in order
TABLES = {
    "symbol_kospi_index": (lambda symbol: symbol.symbol_kospi_index(), INDEX_LIST),
    "symbol_index": (lambda symbol: symbol.symbol_index(), INDEX_LIST + each(O, "MARKET")),
    "quote_stock": (lambda symbol: nalum.quote_stock("214680"), BOOK),  # two records: a table
    "trade_stock": (lambda symbol: nalum.trade_stock("005930", 5), TICKS),
    "nalum_stock_10s": (lambda symbol: nalum.nalum_stock("005930", None, "10S"), bars(I)),
    "nalum_index_10s": (lambda symbol: nalum.nalum_kosdaq_index("1", "10S"), bars(F)),
    "rank_kospi_stocks": (lambda symbol: rank.rank_kospi_stocks(), PRICES + KOSPI_CHANGES + SECTOR_TAIL),
    "rank_kosdaq_stocks": (lambda symbol: rank.rank_kosdaq_stocks(), PRICES + KOSDAQ_CHANGES + SECTOR_TAIL),
    "rank_broker_stocks": (
        lambda symbol: rank.rank_broker_stocks("20240102", "20240329", KOSDAQ),
        each(I, "BROKER") + each(S, "START_DATE END_DATE BROKER_NAME BROKER_NAME_EN")
        + each(I, "BROKER_VOLUME_BUY BROKER_AMOUNT_BUY BROKER_VOLUME_SELL BROKER_AMOUNT_SELL"),
    ),
    "rank_block_stocks": (
        lambda symbol: rank.rank_block_stocks("20240102", "20240329", KOSDAQ),
        PERIOD_HEAD + each(I, "PREHOUR_SUM REGULAR_SUM POSTHOUR_SUM PREHOUR_CLOSING REGULAR POSTHOUR_CLOSING "
                              "POSTHOUR_SINGLE PREHOUR_BLOCK REGULAR_BLOCK POSTHOUR_BLOCK"),
    ),
    "rank_short_stocks": (
        lambda symbol: rank.rank_short_stocks("20240102", "20240329", KOSDAQ),
        PERIOD_HEAD + each(I, "VOLUME AMOUNT SHORT_VOLUME SHORT_AMOUNT"),
    ),
    "rank_investor_stocks": (
        lambda symbol: rank.rank_investor_stocks("20240102", "20240105", KOSDAQ),
        PERIOD_HEAD + INVESTOR_GRID,
    ),
    "rank_investor_stocks_today": (
        lambda symbol: rank.rank_investor_stocks(market=KOSDAQ),
        each(S, "SYMBOL") + INVESTOR_GRID,
    ),
}


@pytest.mark.parametrize("query, columns", TABLES.values(), ids=TABLES)
def test_query_table_columns_and_types(fresh_symbols, query, columns):
    df = query(fresh_symbols)
    assert [(name, str(dtype)) for name, dtype in df.dtypes.items()] == columns
