import numpy as np, pandas as pd, timeit
from tulvan.analysis.stock.backtest.const import EMPTY_DF_RESULT
cols = list(EMPTY_DF_RESULT.columns)
ints = [c for c in cols if c not in ("DATE","SYMBOL","AVG_PRICE")]
def t(f, label, number=300): print(f"{label:35s}", round(timeit.timeit(f, number=number)/number*1e6,1), "us")
for n in (300, 2500):
    print("n =", n)
    block = np.zeros((18, n), dtype=np.int64)
    dates = np.arange(n, dtype=np.int64).view("datetime64[ns]"); avg = np.zeros(n)
    symobj = np.full(n, "005930", dtype=object)
    def dict_nocopy():
        d = {"DATE": dates, "SYMBOL": pd.array(symobj, dtype="string")}
        for i, c in enumerate(ints[:10]): d[c] = block[i]
        d["AVG_PRICE"] = avg
        for i, c in enumerate(ints[10:]): d[c] = block[10+i]
        return pd.DataFrame(d, copy=False)
    def block_insert():
        df = pd.DataFrame(block.T, columns=ints, copy=False)
        df.insert(0, "DATE", dates); df.insert(1, "SYMBOL", pd.array(symobj, dtype="string")); df.insert(12, "AVG_PRICE", avg)
        return df
    def block_concat():
        a = pd.DataFrame(block.T, columns=ints, copy=False)
        b = pd.DataFrame({"DATE": dates, "SYMBOL": pd.array(symobj, dtype="string"), "AVG_PRICE": avg}, copy=False)
        return pd.concat([b, a], axis=1, copy=False)[cols]
    t(dict_nocopy, "dict nocopy")
    t(block_insert, "block + insert")
    t(block_concat, "block concat + reorder")
    df1 = dict_nocopy(); df2 = block_insert()
    print(df2.columns.tolist() == cols, df2.dtypes.value_counts().to_dict())
    t(lambda: df1.reset_index(drop=True), "reset_index dict")
    t(lambda: df2.reset_index(drop=True), "reset_index block")
    t(lambda: df1.copy(), "copy dict")
    t(lambda: df2.copy(), "copy block")
    t(lambda: [df2[c].to_numpy() for c in ints], "read block cols")
    t(lambda: [df1[c].to_numpy() for c in ints], "read dict cols")
    t(lambda: pd.concat([df2, df2.iloc[:1]], ignore_index=True), "concat block +1")
    t(lambda: df2.dtypes.to_dict(), "dtypes.to_dict")
