// A portfolio's dates: every table's, ascending, and what the stocks held in
// C++ and "TOTAL" are known to hold of them, so that a day walks and sums
// only the dates it added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest::host {

class PortfolioStocks;
class PortfolioTotal;

// The dates after the latest day (those of every table, the day's own among
// them), kept from day to day by one rule: a day adds only the dates of the
// rows it wrote while every table is held as rows that only grow and the
// dates are known; otherwise it reads every table's dates anew.
//
// A day aligns its tables through the Day align() returns, which offers the
// rest of the rule in its order: each stock is walked over the dates it lacks
// and says it was brought, then "TOTAL" keeps its first total_kept() rows.
class PortfolioDates {
public:
    // How many of the dates, from the first, a stock held in C++ holds row
    // for row (its first rows, on the very dates). Kept here alone.
    class Coverage {
        friend class PortfolioDates;
        std::size_t dates_ = 0;
    };

    class Day;

    // The day's dates, after its updates: those it had and the days of the
    // rows the day wrote, or every table's read anew; the day's own among
    // them while any table has a row, and so are `days_not_run` (the calendar
    // days since the last day that ran, which a run of an order function
    // leaves out: every stock is carried to them too).
    Day align(std::int64_t day, std::span<const std::int64_t> days_not_run, const PortfolioStocks &stocks,
              const PortfolioTotal &total);

    // The tables may have been written by someone else (a day resumed from
    // dictionaries): the next day reads every table's dates.
    void forget() { known_ = false; }

    // A stock taken over in C++ from its tables after a day: it holds every
    // date when its rows are as many (the day brought it to each, and it has
    // no other); otherwise the dates are no longer known.
    Coverage taken_over(std::size_t rows);

private:
    void extend(std::vector<std::int64_t> written);
    void read(std::vector<std::int64_t> every);

    std::vector<std::int64_t> dates_;
    bool known_ = true;
    std::size_t settled_ = 0;  // the dates every table held before the day, when the day added only later ones
    std::size_t kept_ = 0;     // settled_, while every stock brought so far held them
};

// One day's dates, as its tables are brought to them.
class PortfolioDates::Day {
public:
    std::span<const std::int64_t> all() const { return dates_.dates_; }
    bool empty() const { return dates_.dates_.empty(); }

    // The dates a stock held in C++ is brought to: those after the ones it
    // held as the day began, when it held them all and the day added only
    // later ones; else every date.
    std::span<const std::int64_t> walk(const Coverage &stock) const;
    // It was brought to every date (`joined_today`: it had no rows as the day began).
    void brought(Coverage &stock, bool joined_today);
    // A stock held as tables was brought to every date: "TOTAL" is summed anew.
    void brought_as_tables() { dates_.kept_ = 0; }

    // Days a stock traded in a gap of days not run, which the order table's
    // run writes through every stock's update (the calendar stock halted,
    // another trading), added before any stock is brought: every stock is
    // brought to them too.
    void add_traded(std::vector<std::int64_t> days);

    // The first rows of "TOTAL" the day keeps, once every stock is brought:
    // those of the dates every stock held as the day began (a stock that
    // joined today adds nothing to them).
    std::size_t total_kept() const { return dates_.kept_; }

    // The days a portfolio of cash alone writes "TOTAL"'s rows for: those
    // not run, then the day itself.
    std::span<const std::int64_t> own_days() const { return own_days_; }
    // Those days, which "TOTAL"'s rows for them add to the dates the next day starts from.
    void add_cash_days();

private:
    friend class PortfolioDates;
    Day(PortfolioDates &dates, std::int64_t day, std::span<const std::int64_t> days_not_run);

    PortfolioDates &dates_;
    std::vector<std::int64_t> own_days_;
};

}  // namespace tulvan::backtest::host
