"""Trend indicators: directional movement, stops, trend flags and filters."""
