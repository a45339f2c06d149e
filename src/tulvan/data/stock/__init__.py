"""Stock and index queries: code lists, daily and within-day data, rankings."""
