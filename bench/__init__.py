"""Benchmarks (make bench): each script prints its figures side by side; never part of the test suite."""
