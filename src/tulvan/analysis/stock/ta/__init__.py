"""Technical indicators appended to a price table.

One line per function: the module names do not say which indicator they hold,
so this is also the index from a function's name to its source file
(src/tulvan/analysis/stock/ta/<category>/<module>.cpp).
"""

# moving_average
from tulvan.analysis.stock.ta.moving_average._fuzun import alma
from tulvan.analysis.stock.ta.moving_average._rolem import ema
from tulvan.analysis.stock.ta.moving_average._bedam import hl2
from tulvan.analysis.stock.ta.moving_average._bevur import hlc3
from tulvan.analysis.stock.ta.moving_average._sifom import hma
from tulvan.analysis.stock.ta.moving_average._ralun import hwma
from tulvan.analysis.stock.ta.moving_average._rotel import kama
from tulvan.analysis.stock.ta.moving_average._nuzom import linreg
from tulvan.analysis.stock.ta.moving_average._midpoint import midpoint
from tulvan.analysis.stock.ta.moving_average._galel import midprice
from tulvan.analysis.stock.ta.moving_average._nabir import ohlc4
from tulvan.analysis.stock.ta.moving_average._direl import sma
from tulvan.analysis.stock.ta.moving_average._bubem import tema
from tulvan.analysis.stock.ta.moving_average._zazas import vwap
from tulvan.analysis.stock.ta.moving_average._vonin import vwma
from tulvan.analysis.stock.ta.moving_average._zisen import wcp

# candle
from tulvan.analysis.stock.ta.candle._fezom import ha

# momentum

# trend

# volatility

# volume

# statistics

# performance

# utility

# Every indicator imported above, and nothing else.
__all__ = sorted(name for name, value in globals().items() if getattr(value, "__module__", "").startswith(f"{__name__}."))
