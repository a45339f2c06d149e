"""Benchmarks of the backtests (make bench); never part of the test suite."""
