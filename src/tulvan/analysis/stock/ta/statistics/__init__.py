"""Rolling statistics of one column, written into the table."""
