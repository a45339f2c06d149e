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

PortfolioDates::Day PortfolioDates::align(std::int64_t day, std::span<const std::int64_t> days_not_run,
                                          const PortfolioStocks &stocks, const PortfolioTotal &total) {
    Day aligned(*this, day, days_not_run);
    // every table held as rows that only grow: the rows the day wrote are all it added
    const bool rows_only =
        (total.held_as_rows() || !total.present()) &&
        std::all_of(stocks.begin(), stocks.end(), [](const PortfolioStock &stock) { return stock.held_in_cpp(); });
    std::vector<std::int64_t> dates;
    if (known_ && rows_only) {
        for (const PortfolioStock &stock : stocks) stock.add_written_dates(dates);
    } else {
        for (const PortfolioStock &stock : stocks) stock.add_dates(dates);
        total.add_dates(dates);
        // without a row in any table, "TOTAL" alone gets the day's rows
        if (dates.empty()) {
            read(std::move(dates));
            return aligned;
        }
    }
    // the day itself (a stock halted that day is carried to it, and "TOTAL" has its row), and the days not run
    for (std::int64_t own : aligned.own_days()) dates.push_back(dates::midnight(own));
    if (known_ && rows_only)
        extend(std::move(dates));
    else
        read(std::move(dates));
    return aligned;
}

void PortfolioDates::extend(std::vector<std::int64_t> written) {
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

void PortfolioDates::read(std::vector<std::int64_t> every) {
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

PortfolioDates::Day::Day(PortfolioDates &dates, std::int64_t day, std::span<const std::int64_t> days_not_run)
    : dates_(dates), own_days_(days_not_run.begin(), days_not_run.end()) {
    own_days_.push_back(day);
}

void PortfolioDates::Day::add_traded(std::vector<std::int64_t> days) {
    if (days.empty()) return;
    sort_unique(days);
    std::vector<std::int64_t> &dates = dates_.dates_;
    // after the dates every table held as the day began, as they are (after a stock's last row): kept as settled
    if (dates_.settled_ > 0 && days.front() <= dates[dates_.settled_ - 1]) dates_.settled_ = dates_.kept_ = 0;
    std::vector<std::int64_t> merged;
    merged.reserve(dates.size() + days.size());
    std::set_union(dates.begin(), dates.end(), days.begin(), days.end(), std::back_inserter(merged));
    dates = std::move(merged);
}

void PortfolioDates::Day::add_cash_days() {
    std::vector<std::int64_t> &dates = dates_.dates_;
    for (std::int64_t day : own_days_) {
        const std::int64_t midnight = dates::midnight(day);
        const auto at = std::lower_bound(dates.begin(), dates.end(), midnight);
        if (at == dates.end() || *at != midnight) dates.insert(at, midnight);
    }
}

}  // namespace tulvan::backtest::host
