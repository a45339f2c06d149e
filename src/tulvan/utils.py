"""Market rules that users and the backtests share."""

import bisect
import math

__all__ = ["ticksize"]

# The exchange's tick-size schedule: the price step is TICKS[i] for prices from
# BAND_EDGES[i - 1] up to, not including, BAND_EDGES[i].
BAND_EDGES = (2_000, 5_000, 20_000, 50_000, 200_000, 500_000)
TICKS = (1, 5, 10, 50, 100, 500, 1_000)


def ticksize(price: float, up: bool = True) -> int:
    """호가 가격 단위

    :param price: 가격
    :param bool up: True 이면 위로 한 호가, False 이면 아래로 한 호가의 가격 단위.
        밴드 경계 가격에서 아래로의 호가 단위는 아래 밴드의 것이다.
    :return int: 가격 단위
    """
    if isinstance(price, bool) or not isinstance(price, (int, float)) and not hasattr(price, "__float__"):
        raise TypeError(f"price must be a number, got {type(price).__name__}")
    if math.isnan(float(price)) or price < 0:
        raise ValueError(f"price must be a non-negative number, got {price!r}")
    find = bisect.bisect_right if up else bisect.bisect_left
    return TICKS[find(BAND_EDGES, price)]
