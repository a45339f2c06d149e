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
from tulvan.analysis.stock.ta.momentum._mebul import apo
from tulvan.analysis.stock.ta.momentum._nunis import cci
from tulvan.analysis.stock.ta.momentum._taves import fisher
from tulvan.analysis.stock.ta.momentum._lolan import macd
from tulvan.analysis.stock.ta.momentum._lipim import mom
from tulvan.analysis.stock.ta.momentum._ruzol import pgo
from tulvan.analysis.stock.ta.momentum._fupun import rsi
from tulvan.analysis.stock.ta.momentum._gosar import rsx
from tulvan.analysis.stock.ta.momentum._gizen import stoch
from tulvan.analysis.stock.ta.momentum._lafom import tsi
from tulvan.analysis.stock.ta.momentum._famir import uo

# trend
from tulvan.analysis.stock.ta.trend._gagum import adx
from tulvan.analysis.stock.ta.trend._talis import amat
from tulvan.analysis.stock.ta.trend._sotis import aroon
from tulvan.analysis.stock.ta.trend._puvul import chop
from tulvan.analysis.stock.ta.trend._somim import cksp
from tulvan.analysis.stock.ta.trend._decay import decay
from tulvan.analysis.stock.ta.trend._decreasing import decreasing
from tulvan.analysis.stock.ta.trend._nudul import dpo
from tulvan.analysis.stock.ta.trend._increasing import increasing
from tulvan.analysis.stock.ta.trend._ziter import psar
from tulvan.analysis.stock.ta.trend._metun import qstick
from tulvan.analysis.stock.ta.trend._tosul import ttm_trend
from tulvan.analysis.stock.ta.trend._fabem import vhf
from tulvan.analysis.stock.ta.trend._vortex import vortex

# volatility
from tulvan.analysis.stock.ta.volatility._aberration import aberration
from tulvan.analysis.stock.ta.volatility._fubal import accbands
from tulvan.analysis.stock.ta.volatility._vutem import atr
from tulvan.analysis.stock.ta.volatility._pipun import bbands
from tulvan.analysis.stock.ta.volatility._tebum import donchian
from tulvan.analysis.stock.ta.volatility._voril import hwc
from tulvan.analysis.stock.ta.volatility._visal import kc
from tulvan.analysis.stock.ta.volatility._zumen import massi
from tulvan.analysis.stock.ta.volatility._lopir import natr
from tulvan.analysis.stock.ta.volatility._depon import pdist
from tulvan.analysis.stock.ta.volatility._sezer import rvi
from tulvan.analysis.stock.ta.volatility._tusos import thermo
from tulvan.analysis.stock.ta.volatility._pobur import true_range
from tulvan.analysis.stock.ta.volatility._nenim import ui

# volume
from tulvan.analysis.stock.ta.volume._ledis import ad
from tulvan.analysis.stock.ta.volume._gazon import adosc
from tulvan.analysis.stock.ta.volume._bazim import cmf
from tulvan.analysis.stock.ta.volume._tunom import efi
from tulvan.analysis.stock.ta.volume._beden import eom
from tulvan.analysis.stock.ta.volume._bagen import kvo
from tulvan.analysis.stock.ta.volume._naful import mfi
from tulvan.analysis.stock.ta.volume._nimum import nvi
from tulvan.analysis.stock.ta.volume._zimam import obv
from tulvan.analysis.stock.ta.volume._fonos import pvi
from tulvan.analysis.stock.ta.volume._bimem import pvol
from tulvan.analysis.stock.ta.volume._nezel import pvr
from tulvan.analysis.stock.ta.volume._lolun import pvt
from tulvan.analysis.stock.ta.volume._sorem import vp

# statistics
from tulvan.analysis.stock.ta.statistics._entropy import entropy
from tulvan.analysis.stock.ta.statistics._kurtosis import kurtosis
from tulvan.analysis.stock.ta.statistics._mesam import mad
from tulvan.analysis.stock.ta.statistics._median import median
from tulvan.analysis.stock.ta.statistics._quantile import quantile
from tulvan.analysis.stock.ta.statistics._skew import skew
from tulvan.analysis.stock.ta.statistics._vupen import stdev
from tulvan.analysis.stock.ta.statistics._variance import variance
from tulvan.analysis.stock.ta.statistics._bigus import zscore

# performance
from tulvan.analysis.stock.ta.performance._drawdown import drawdown
from tulvan.analysis.stock.ta.performance._sesur import log_return
from tulvan.analysis.stock.ta.performance._vagur import percent_return

# utility
from tulvan.analysis.stock.ta.utility._above import above
from tulvan.analysis.stock.ta.utility._nosum import above_value
from tulvan.analysis.stock.ta.utility._below import below
from tulvan.analysis.stock.ta.utility._lozom import below_value
from tulvan.analysis.stock.ta.utility._cross import cross
from tulvan.analysis.stock.ta.utility._gisus import cross_value

# Every indicator imported above, and nothing else, written out so that static tools read it.
__all__ = [
    "aberration", "above", "above_value", "accbands", "ad", "adosc", "adx", "alma", "amat", "apo",
    "aroon", "atr", "bbands", "below", "below_value", "cci", "chop", "cksp", "cmf", "cross",
    "cross_value", "decay", "decreasing", "donchian", "dpo", "drawdown", "efi", "ema", "entropy",
    "eom", "fisher", "ha", "hl2", "hlc3", "hma", "hwc", "hwma", "increasing", "kama", "kc",
    "kurtosis", "kvo", "linreg", "log_return", "macd", "mad", "massi", "median", "mfi", "midpoint",
    "midprice", "mom", "natr", "nvi", "obv", "ohlc4", "pdist", "percent_return", "pgo", "psar",
    "pvi", "pvol", "pvr", "pvt", "qstick", "quantile", "rsi", "rsx", "rvi", "skew", "sma", "stdev",
    "stoch", "tema", "thermo", "true_range", "tsi", "ttm_trend", "ui", "uo", "variance", "vhf",
    "vortex", "vp", "vwap", "vwma", "wcp", "zscore",
]
