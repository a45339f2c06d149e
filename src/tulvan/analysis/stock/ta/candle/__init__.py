"""Candle indicators."""
