"""Volume: indicators of traded volume and price-volume series."""
