#include "tulvan_backtest_host/portfolio_dates.hpp"

#include "tulvan_backtest_host/portfolio_stocks.hpp"
#include "tulvan_backtest_host/portfolio_total.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <iterator>

namespace tulvan::backtest::host {

namespace {

void sort_unique(std::vector<std::int64_t> &dates) {
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
}

}  // namespace

PortfolioDates::Day PortfolioDates::align(std::int64_t day, const PortfolioStocks &stocks,
                                          const PortfolioTotal &total) {
    // every table held as rows that only grow: the rows the day wrote are all it added
    const bool rows_only =
        (total.held_as_rows() || !total.present()) &&
        std::all_of(stocks.begin(), stocks.end(), [](const PortfolioStock &stock) { return stock.held_in_cpp(); });
    if (known_ && rows_only) {
        std::vector<std::int64_t> written;
        for (const PortfolioStock &stock : stocks) stock.add_written_dates(written);
        extend(day, std::move(written));
    } else {
        std::vector<std::int64_t> every;
        for (const PortfolioStock &stock : stocks) stock.add_dates(every);
        total.add_dates(every);
        read(day, std::move(every));
    }
    return Day(*this, day);
}

void PortfolioDates::extend(std::int64_t day, std::vector<std::int64_t> written) {
    // the day itself: a stock halted that day is carried to it, and "TOTAL" has its row
    written.push_back(dates::midnight(day));
    sort_unique(written);
    settled_ = 0;
    if (dates_.empty() || written.front() > dates_.back()) {
        settled_ = dates_.size();
        dates_.insert(dates_.end(), written.begin(), written.end());
    } else {
        std::vector<std::int64_t> merged;
        std::set_union(dates_.begin(), dates_.end(), written.begin(), written.end(), std::back_inserter(merged));
        dates_ = std::move(merged);
    }
    kept_ = settled_;
}

void PortfolioDates::read(std::int64_t day, std::vector<std::int64_t> every) {
    // the day itself, when any table has a row (without one, "TOTAL" alone gets the day's row)
    if (!every.empty()) every.push_back(dates::midnight(day));
    sort_unique(every);
    dates_ = std::move(every);
    known_ = true;
    settled_ = kept_ = 0;
}

PortfolioDates::Coverage PortfolioDates::taken_over(std::size_t rows) {
    Coverage stock;
    if (known_ && rows == dates_.size())
        stock.dates_ = dates_.size();
    else
        known_ = false;
    return stock;
}

std::span<const std::int64_t> PortfolioDates::Day::walk(const Coverage &stock) const {
    // the dates it holds already are not looked for again
    if (dates_.settled_ > 0 && stock.dates_ >= dates_.settled_)
        return std::span(dates_.dates_).subspan(dates_.settled_);
    return dates_.dates_;
}

void PortfolioDates::Day::brought(Coverage &stock, bool joined_today) {
    if (stock.dates_ != dates_.settled_ && !joined_today) dates_.kept_ = 0;
    stock.dates_ = dates_.dates_.size();
}

void PortfolioDates::Day::add_cash_day() {
    std::vector<std::int64_t> &dates = dates_.dates_;
    const std::int64_t today = dates::midnight(day_);
    const auto at = std::lower_bound(dates.begin(), dates.end(), today);
    if (at == dates.end() || *at != today) dates.insert(at, today);
}

}  // namespace tulvan::backtest::host
