"""Returns and drawdown of one column, joined to the table."""
