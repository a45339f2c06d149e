"""Analysis of stock data: backtests and technical indicators."""
