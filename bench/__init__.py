"""Benchmarks of the backtests and the indicators (make bench); never part of the test suite."""
