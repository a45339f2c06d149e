"""Benchmarks (make bench): the backtests, the data path, native calls and the import; never part of the test suite."""
