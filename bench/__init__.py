"""Benchmarks of the backtests, the data path and the indicators (make bench); never part of the test suite."""
