"""Momentum oscillators: rsi, macd, stoch and the rest."""
