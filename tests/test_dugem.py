"""Position tables restated for a stock split and a share consolidation."""

import numpy as np
import pandas as pd
import pytest

from tulvan.analysis.stock.backtest import dugem
from tulvan.analysis.stock.backtest.const import EMPTY_DF_POSITION


def position(*lots):
    """Lots of (date, qty, trade_price, hist_value, fee), oldest first."""
    return pd.DataFrame({
        "DATE": pd.to_datetime([lot[0] for lot in lots]),
        "SYMBOL": pd.array([f"00{i}" for i in range(len(lots))], dtype="string"),
        "QTY": [lot[1] for lot in lots],
        "TRADE_PRICE": [lot[2] for lot in lots],
        "HIST_VALUE": [lot[3] for lot in lots],
        "FEE": [lot[4] for lot in lots],
        "NOT_DELETE": [True] * len(lots),
    }).astype(EMPTY_DF_POSITION.dtypes.to_dict())


@pytest.mark.parametrize(
    "ratio, lots, qty, price",
    [
        (5, [("2023-09-05", 3, 10_001, 30_003, 5)], [15], [2000]),
        (1, [("2023-09-05", 3, 10_001, 30_003, 5)], [3], [10_001]),
        (3, [("2023-09-05", 2, 100, 200, 0), ("2023-09-06", 4, 7, 28, 1)], [6, 12], [33, 2]),
        (5, [], [], []),
    ],
)
def test_split(ratio, lots, qty, price):
    given = position(*lots)
    given.index = range(10, 10 + len(lots))
    before = given.copy()
    split = dugem.handle_stock_split(ratio, given)
    assert list(split["QTY"]) == qty and list(split["TRADE_PRICE"]) == price
    # the value and fee of a lot are not restated, and the row labels stay
    pd.testing.assert_frame_equal(split.drop(columns=["QTY", "TRADE_PRICE"]),
                                  given.drop(columns=["QTY", "TRADE_PRICE"]))
    pd.testing.assert_frame_equal(given, before)


def test_consolidation_worked_example():
    given = position(("2023-08-14", 10, 1000, 10_000, 5), ("2023-08-15", 10, 1100, 11_000, 6),
                     ("2023-08-16", 30, 1200, 36_000, 7))
    before = given.copy()
    merged, remainder = dugem.handle_stock_merge(15, given)
    assert merged.to_dict("records") == [
        # dated and priced by the lot that completed the new shares; the fee of the lots that went in
        {"DATE": pd.Timestamp("2023-08-15"), "SYMBOL": "001", "QTY": 1, "TRADE_PRICE": 16_500,
         "HIST_VALUE": 16_500, "FEE": 11, "NOT_DELETE": True},
        {"DATE": pd.Timestamp("2023-08-16"), "SYMBOL": "002", "QTY": 2, "TRADE_PRICE": 18_000,
         "HIST_VALUE": 36_000, "FEE": 7, "NOT_DELETE": True},
    ]
    assert remainder == pytest.approx(5 / 15)
    assert merged.dtypes.equals(EMPTY_DF_POSITION.dtypes) and list(merged.index) == [0, 1]
    pd.testing.assert_frame_equal(given, before)


@pytest.mark.parametrize(
    "ratio, qty, merged_qty, remainder",
    [
        (15, [4, 6], [], 10 / 15),
        (15, [15], [1], 0.0),
        (15, [2 * 15 + 3], [2], 3 / 15),
        (4, [3, 3, 3], [1, 1], 1 / 4),
    ],
)
def test_consolidation_counts(ratio, qty, merged_qty, remainder):
    given = position(*[(f"2023-08-{10 + i}", q, 100, 100 * q, 1) for i, q in enumerate(qty)])
    merged, left = dugem.handle_stock_merge(ratio, given)
    assert list(merged["QTY"]) == merged_qty and left == pytest.approx(remainder)
    assert list(merged.columns) == list(EMPTY_DF_POSITION.columns)
    assert (merged["HIST_VALUE"] == merged["QTY"] * merged["TRADE_PRICE"]).all() and merged["NOT_DELETE"].all()


@pytest.mark.parametrize("function", [dugem.handle_stock_split, dugem.handle_stock_merge])
@pytest.mark.parametrize("ratio, name", [(True, "bool"), (5.0, "float"), (None, "NoneType"), (np.int64(5), "numpy.int64")])
def test_the_ratio_must_be_an_int(function, ratio, name):
    with pytest.raises(TypeError, match=rf"^Argument 'ratio' has incorrect type \(expected int, got {name}\)$"):
        function(ratio, position())


@pytest.mark.parametrize("function", [dugem.handle_stock_split, dugem.handle_stock_merge])
@pytest.mark.parametrize("ratio", [0, -1, -(2**70)])
def test_a_ratio_below_one_is_refused_before_any_work(function, ratio):
    # a negative split would turn the holding negative, a zero one divide by zero
    with pytest.raises(ValueError, match=rf"^ratio={ratio} : 비율은 1 이상이어야 함$"):
        function(ratio, position(("2023-08-14", 10, 1000, 10_000, 5)))


@pytest.mark.parametrize(
    "ratio, qty",
    [
        (2**62, 2),       # the product passes 64 bits
        (2**63, 1),       # the ratio itself does
    ],
)
def test_a_split_past_64_bits_raises_instead_of_wrapping(ratio, qty):
    given = position(("2023-08-14", qty, 1000, 1000 * qty, 5))
    with pytest.raises(OverflowError, match="^Python int too large to convert to C long$"):
        dugem.handle_stock_split(ratio, given)


def test_a_split_of_whole_numbers_stays_exact_near_64_bits():
    split = dugem.handle_stock_split(2**31, position(("2023-08-14", 2**31 - 1, 2**40, 2**40, 5)))
    assert split["QTY"].tolist() == [(2**31 - 1) * 2**31] and split["TRADE_PRICE"].tolist() == [2**9]


def test_a_star_import_hands_on_the_functions_and_const():
    names = {}
    exec("from tulvan.analysis.stock.backtest.dugem import *", names)
    assert {"handle_stock_split", "handle_stock_merge", "pd", "EMPTY_DF_POSITION", "EMPTY_DF_RESULT",
            "DF_RESULT_INFO", "BACKTEST_SLIPPAGE_TICK"} <= set(names)
    assert not hasattr(dugem, "__all__")
