"""Technical indicators appended to a price table."""
