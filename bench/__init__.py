"""Benchmarks of the backtests and the data path (make bench); never part of the test suite."""
