import timeit, time
import pandas as pd
from bench.portfolio import *
logger = quiet_logger()
source = PriceSource(300)
codes = [f"{100000 + i:06d}" for i in range(20)]
symbols = frozenset(codes) | {CALENDAR_SYMBOL}
for module in (refem, portfolio):
    module.daily_stock = source
    module._get_stock_symbols = lambda: symbols
table = order_table(source, codes)
cal = source.calendar
res, pos = portfolio.backtest_stock_port_daily(table, cal[0], cal[250], init_cash=10**10, logger=logger, return_position=True)
def t(f, label, number=50): print(f"{label:35s}", round(timeit.timeit(f, number=number)/number*1e6,1), "us")
code = codes[5]
df, dp = res[code], pos[code]
dates = list(res["TOTAL"]["DATE"]) + [cal[251]]
t(lambda: portfolio.interpolate_df_result(df, dp, dates), "interpolate +1 row")
t(lambda: portfolio.interpolate_df_result(df, dp, dates[:-1]), "interpolate no change")
t(lambda: source(code, cal[0].date(), cal[251].date()), "price source")
t(lambda: portfolio.calc_df_result_total({k: v for k, v in res.items() if k != "TOTAL"}, init_cash=10**10), "total 20")
t(lambda: refem.backtest_update_stock_daily(code, 10, cal[251], df, dp, logger=logger), "update stock")
t(lambda: portfolio.backtest_update_stock_port_daily([(code, 10)], cal[251], res, pos, logger=logger), "port day (20 stocks)", 10)
t(lambda: portfolio.backtest_update_stock_port_daily([(code, 10)], cal[250], {k: v for k,v in res.items() if k!="TOTAL"}, pos, logger=logger) if False else None, "noop")
import cProfile, pstats
cProfile.run("for _ in range(50): portfolio.interpolate_df_result(df, dp, dates[:-1])", "/tmp/p2")
pstats.Stats("/tmp/p2").sort_stats("cumulative").print_stats(25)
