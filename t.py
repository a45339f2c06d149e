import numpy as np, pandas as pd, timeit
n=2500
def t(f, label, number=200): print(f"{label:30s}", round(timeit.timeit(f, number=number)/number*1e6,1), "us")
obj = np.full(n, "005930", dtype=object)
t(lambda: pd.array(obj, dtype="string"), "pd.array string")
t(lambda: pd.arrays.StringArray(obj), "StringArray(obj)")
t(lambda: pd.Series(obj, dtype="string"), "Series string")
ints = {f"C{i}": np.arange(n, dtype=np.int64) for i in range(18)}
dates = np.arange(n, dtype=np.int64).view("datetime64[ns]")
avg = np.zeros(n)
sym = pd.arrays.StringArray(obj)
cols = ["DATE","SYMBOL"]+list(ints)[:10]+["AVG"]+list(ints)[10:]
def build(copy=None):
    d = {"DATE": dates, "SYMBOL": sym, **{k: v for k, v in list(ints.items())[:10]}, "AVG": avg, **{k: v for k, v in list(ints.items())[10:]}}
    return pd.DataFrame(d, copy=copy)
t(lambda: build(False), "dict nocopy")
store = build(False)
t(lambda: store.iloc[:2000].copy(), "iloc copy of 21 blocks")
t(lambda: store.iloc[:2000], "iloc view")
print(np.shares_memory(store["C3"].to_numpy(), ints["C3"]), np.shares_memory(store["DATE"].to_numpy(), dates))
ints["C3"][5] = 999; dates.view("int64")[5] = 77
print(store["C3"][5], store["DATE"][5])
small = {"DATE": dates[:3], "SYMBOL": pd.arrays.StringArray(obj[:3]), "QTY": ints["C1"][:3], "TP": ints["C2"][:3], "HV": ints["C3"][:3], "FEE": ints["C4"][:3], "ND": np.ones(3, bool)}
t(lambda: pd.DataFrame(small, copy=False), "position nocopy")
t(lambda: pd.DataFrame(small), "position copy")
t(lambda: store.dtypes, "dtypes")
a = build(); b = build()
t(lambda: pd.concat([a, b], ignore_index=True), "concat 2x2500")
t(lambda: pd.concat([a, b.iloc[:1]], ignore_index=True), "concat 2500+1")
