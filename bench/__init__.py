"""Benchmarks (make bench): the backtests, the data path, native calls, the import and the indicators; never part
of the test suite."""
