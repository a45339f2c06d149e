"""Volatility: bands, channels, ranges and volatility indices."""
