"""Daily backtests of one stock or of a portfolio, their statistics and charts."""
