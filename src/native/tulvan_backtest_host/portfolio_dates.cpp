#include "tulvan_backtest_host/portfolio_dates.hpp"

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

void PortfolioDates::add_cash_day(std::int64_t day) {
    const std::int64_t today = dates::midnight(day);
    const auto at = std::lower_bound(dates_.begin(), dates_.end(), today);
    if (at == dates_.end() || *at != today) dates_.insert(at, today);
}

std::span<const std::int64_t> PortfolioDates::walk(const Coverage &stock) const {
    // the dates it holds already are not looked for again
    if (settled_ > 0 && stock.dates_ >= settled_) return std::span(dates_).subspan(settled_);
    return dates_;
}

void PortfolioDates::brought(Coverage &stock, bool joined_today) {
    if (stock.dates_ != settled_ && !joined_today) kept_ = 0;
    stock.dates_ = dates_.size();
}

PortfolioDates::Coverage PortfolioDates::taken_over(std::size_t rows) {
    Coverage stock;
    if (known_ && rows == dates_.size())
        stock.dates_ = dates_.size();
    else
        known_ = false;
    return stock;
}

}  // namespace tulvan::backtest::host
