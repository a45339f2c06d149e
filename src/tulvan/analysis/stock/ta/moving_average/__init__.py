"""Moving averages, price composites and window midpoints."""
