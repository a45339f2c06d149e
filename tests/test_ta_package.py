"""The package exports every indicator of every category, each from its own module."""

import importlib


import tulvan
import tulvan.analysis.stock.ta as indicators

# category: {module: the one function it defines}
MODULES = {
    "moving_average": {"_bedam": "hl2", "_bevur": "hlc3", "_bubem": "tema", "_direl": "sma", "_fuzun": "alma",
                       "_galel": "midprice", "_midpoint": "midpoint", "_nabir": "ohlc4", "_nuzom": "linreg",
                       "_ralun": "hwma", "_rolem": "ema", "_rotel": "kama", "_sifom": "hma", "_vonin": "vwma",
                       "_zazas": "vwap", "_zisen": "wcp"},
    "candle": {"_fezom": "ha"},
    "momentum": {"_famir": "uo", "_fupun": "rsi", "_gizen": "stoch", "_gosar": "rsx", "_lafom": "tsi",
                 "_lipim": "mom", "_lolan": "macd", "_mebul": "apo", "_nunis": "cci", "_ruzol": "pgo",
                 "_taves": "fisher"},
    "trend": {"_decay": "decay", "_decreasing": "decreasing", "_fabem": "vhf", "_gagum": "adx",
              "_increasing": "increasing", "_metun": "qstick", "_nudul": "dpo", "_puvul": "chop", "_somim": "cksp",
              "_sotis": "aroon", "_talis": "amat", "_tosul": "ttm_trend", "_vortex": "vortex", "_ziter": "psar"},
    "volatility": {"_aberration": "aberration", "_depon": "pdist", "_fubal": "accbands", "_lopir": "natr",
                   "_nenim": "ui", "_pipun": "bbands", "_pobur": "true_range", "_sezer": "rvi", "_tebum": "donchian",
                   "_tusos": "thermo", "_visal": "kc", "_voril": "hwc", "_vutem": "atr", "_zumen": "massi"},
    "volume": {"_bagen": "kvo", "_bazim": "cmf", "_beden": "eom", "_bimem": "pvol", "_fonos": "pvi",
               "_gazon": "adosc", "_ledis": "ad", "_lolun": "pvt", "_naful": "mfi", "_nezel": "pvr",
               "_nimum": "nvi", "_sorem": "vp", "_tunom": "efi", "_zimam": "obv"},
    "statistics": {"_bigus": "zscore", "_entropy": "entropy", "_kurtosis": "kurtosis", "_median": "median",
                   "_mesam": "mad", "_quantile": "quantile", "_skew": "skew", "_variance": "variance",
                   "_vupen": "stdev"},
    "performance": {"_drawdown": "drawdown", "_sesur": "log_return", "_vagur": "percent_return"},
    "utility": {"_above": "above", "_below": "below", "_cross": "cross", "_gisus": "cross_value",
                "_lozom": "below_value", "_nosum": "above_value"},
}
FUNCTIONS = {f"{category}.{module}": name for category, modules in MODULES.items() for module, name in modules.items()}


def test_every_indicator_module_is_exported():
    missing = []
    for path, name in FUNCTIONS.items():
        try:
            module = importlib.import_module(f"tulvan.analysis.stock.ta.{path}")
        except ImportError:
            missing.append(path)
            continue
        assert getattr(indicators, name, None) is getattr(module, name) is getattr(tulvan, name, None), path
    assert missing == []
    assert len(FUNCTIONS) == 88 and sorted(indicators.__all__) == sorted(FUNCTIONS.values())
    star = {}
    exec("from tulvan.analysis.stock.ta import *", star)
    assert set(FUNCTIONS.values()) <= set(star)
