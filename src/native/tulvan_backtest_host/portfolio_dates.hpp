// A portfolio's dates: every table's, ascending, and what the stocks held in
// C++ and "TOTAL" are known to hold of them, so that a day walks and sums
// only the dates it added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tulvan::backtest::host {

// The dates after the latest day (those of every table, the day's own among
// them), kept from day to day by one rule: a day adds only the dates of the
// rows it wrote while every table is held as rows that only grow and the
// dates are known; otherwise it reads every table's dates anew.
//
// A day, in order: extend() or read(); then, for each stock held in C++,
// walk() and brought(), for each held as tables brought_as_tables(); then
// "TOTAL" keeps its first total_kept() rows and sums the rest.
class PortfolioDates {
public:
    // How many of the dates, from the first, a stock held in C++ holds row
    // for row (its first rows, on the very dates). Kept here alone.
    class Coverage {
        friend class PortfolioDates;
        std::size_t dates_ = 0;
    };

    std::span<const std::int64_t> all() const { return dates_; }
    bool empty() const { return dates_.empty(); }

    // The tables may have been written by someone else (a day resumed from
    // dictionaries): the next day reads every table's dates.
    void forget() { known_ = false; }

    // Whether the day may add only the dates of the rows it wrote: the dates
    // are known, and every table is held as rows that only grow (`rows_only`).
    bool extendable(bool rows_only) const { return known_ && rows_only; }

    // The day's dates: those it had and the days of the rows the day wrote
    // (`written`), the day's own among them.
    void extend(std::int64_t day, std::vector<std::int64_t> written);
    // The day's dates read from `every` table, the day's own among them while any has a row.
    void read(std::int64_t day, std::vector<std::int64_t> every);
    // A portfolio of cash alone: the day's own date ("TOTAL" gets its row).
    void add_cash_day(std::int64_t day);

    // The dates a stock held in C++ is brought to: those after the ones it
    // held as the day began, when it held them all and the day added only
    // later ones; else every date.
    std::span<const std::int64_t> walk(const Coverage &stock) const;
    // It was brought to every date (`joined_today`: it had no rows as the day began).
    void brought(Coverage &stock, bool joined_today);
    // A stock held as tables was brought to every date: "TOTAL" is summed anew.
    void brought_as_tables() { kept_ = 0; }
    // The first rows of "TOTAL" the day keeps: those of the dates every
    // stock held as the day began (a stock that joined today adds nothing to them).
    std::size_t total_kept() const { return kept_; }

    // A stock taken over in C++ from its tables after a day: it holds every
    // date when its rows are as many (the day brought it to each, and it has
    // no other); otherwise the dates are no longer known.
    Coverage taken_over(std::size_t rows);

private:
    std::vector<std::int64_t> dates_;
    bool known_ = true;
    std::size_t settled_ = 0;  // the dates every table held before the day, when the day added only later ones
    std::size_t kept_ = 0;     // settled_, while every stock brought so far held them
};

}  // namespace tulvan::backtest::host
