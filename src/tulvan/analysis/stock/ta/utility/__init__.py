"""Comparison and crossing signals, written into the table as flag columns."""
