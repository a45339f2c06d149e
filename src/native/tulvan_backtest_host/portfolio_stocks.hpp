// A portfolio's stocks: each held in one of two kinds, which offer the same
// few operations a day is made of; the stocks in the result dictionary's
// order; and the position dictionary's keys.
#pragma once

#include "tulvan_backtest/interpolation.hpp"
#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/portfolio_dates.hpp"
#include "tulvan_backtest_host/run_setup.hpp"
#include "tulvan_backtest_host/stock_run.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tulvan::backtest::host {

// What a portfolio's stocks are updated and carried with: the names of the
// portfolio function at work (which the day reads), its settings and costs,
// and the single-stock update it calls, which says where the stocks are held.
struct StockWork {
    ModuleNames names;
    RunSettings with;
    backtest::Costs costs;
    StockUpdate update;

    // A stock's run in C++ from no rows (every stock starts from no cash: the
    // portfolio's cash limit is its own, see over_cash_limit); the update's
    // work must be its own.
    std::unique_ptr<StockRun> new_run(nb::handle code) const;
    // The single-stock update's own argument tests, of what its work in C++ is handed.
    void check_update_arguments(nb::handle code, nb::handle order) const;
    // The close the days a stock is carried over are valued at.
    Close close() const;
};

// A stock's single-stock update as a portfolio calls it by name (`update`):
// by keywords, from no cash of its own and with loans allowed (the portfolio's
// cash limit is its own), the run's costs, use_notadj and logger.
std::pair<nb::object, nb::object> update_stock_by_name(nb::handle update, const RunSettings &with, nb::handle code,
                                                       nb::handle order, nb::handle date, nb::handle df_result,
                                                       nb::handle df_position, bool trade_close);

// The day at work: its number, whether it liquidates, and its calendar date
// as the single-stock updates are given it (made when first needed).
struct Today {
    std::int64_t day;
    bool trade_close;
    nb::object date_dt;
};

// One stock, held in one of two kinds: in C++ (the rows and lots of a
// StockRun, which also holds the tables it handed out), or as the very tables
// a day was given (or wrote), read and written as a day reads and writes them.
// Each operation does what its kind means by it, so that a day names its steps
// and not the kinds.
class PortfolioStock {
public:
    struct InCpp {
        std::unique_ptr<StockRun> run;
        std::size_t rows_before = 0;  // its rows when the day began
        PortfolioDates::Coverage covered{};
    };
    struct AsTables {
        nb::object result;
        nb::object position;  // none: the position dictionary has no entry for it
    };
    // A stock as it stood before an update, to take the update back.
    using Snapshot = std::variant<StockRun::Saved, AsTables>;

    PortfolioStock(nb::object code, InCpp held) : code_(std::move(code)), held_(std::move(held)) {}
    PortfolioStock(nb::object code, AsTables held) : code_(std::move(code)), held_(std::move(held)) {}

    nb::handle code() const { return code_; }
    bool held_in_cpp() const { return std::holds_alternative<InCpp>(held_); }

    // The tables the dictionaries hold for it (a position none without an entry).
    nb::handle result() const;
    nb::handle position() const;

    // Whether the position dictionary has an entry for it (a stock held in C++
    // holds its lots, handed out or not).
    bool has_position() const;
    // The shares its lots hold (see read_held_shares).
    std::int64_t held_shares() const;

    // Whether they still hold what it holds, as it handed them out (always for
    // tables, which a day reads afresh).
    bool stands_as_handed() const;
    // Whether, held in C++, it may stay so where the dictionaries hold
    // `result` and `position` for `code`: the very tables it handed out, unchanged.
    bool keeps(nb::handle code, nb::handle result, nb::handle position) const;
    // Its run, held in C++, where `position` is the position table it handed out; none otherwise.
    const StockRun *lots_holder(nb::handle position) const;

    // A day with it, in order.

    // Notes what it holds as the day begins.
    void begin_day();
    // Whether the day has called its update (the day's order, or none).
    bool updated_today() const { return updated_today_; }
    // Its lots restated for the day (an order function changed them): the
    // days before it that its carry adds after its last row hold that row's
    // holding, not the lots.
    void lots_restated_for(std::int64_t day);
    // Ordered without a position entry: from `empty` lots.
    void give_position(nb::object empty);
    // The single-stock update as the portfolio calls it, with `code` as the
    // day has it (the order's, or the result dictionary's key).
    void update(const StockWork &work, nb::handle code, nb::handle order, Today &today);
    // The cash flow of the last row (pandas' IndexError without rows).
    std::int64_t last_cash_flow() const;
    Snapshot snapshot() const;
    void restore(Snapshot snapshot);

    // Its dates: those of every row, or of the rows written since the day
    // began (a stock held in C++).
    void add_dates(std::vector<std::int64_t> &dates) const;
    void add_written_dates(std::vector<std::int64_t> &dates) const;
    // Its carry to the day's dates. Where the day carries days not run, in two
    // steps, every stock's first before any second: first, before the dates
    // are final, what it reads (its rows, held as tables, and, where it lacks
    // one of the dates, its closes, requested as its carry would request them,
    // so in the stocks' order); without an update today, its own trading days
    // after its last row up to `gap_end`, the last day not run, go into
    // `traded`: the order table's run wrote them through its update on the
    // days not run, and they are in the closes already.
    struct Carry {
        std::optional<CarriedTable> table;  // held as tables: its code, rows and their order
        std::optional<backtest::Closes> closes;
    };
    Carry read_for_carry(const StockWork &work, const PortfolioDates::Day &dates, std::int64_t gap_end,
                         std::vector<std::int64_t> &traded) const;
    // Then (or at once, from an empty Carry) brought to the day's dates, the
    // rows it lacks added; its rows as they now stand (those of a stock held as
    // tables kept in `read`, which never moves them).
    backtest::DatedRows carry(const StockWork &work, PortfolioDates::Day &dates, Carry &carry,
                              std::deque<std::vector<Row>> &read);

    // Its tables for the dictionaries, made anew where the day changed what it holds.
    void hand_out();
    // Taken over in C++, where it is held as tables that hold just what the
    // run would write, its rows in date order (after a day).
    void hold_in_cpp(const StockWork &work, PortfolioDates &dates);

private:
    // Its rows in C++, to carry (raises as read_stock_code would without rows).
    const std::vector<Row> &rows_to_carry() const;
    // Its rows held as tables, to carry: read once into `carry` (raises without a position entry).
    CarriedTable &table_to_carry(Carry &carry) const;

    nb::object code_;
    std::variant<InCpp, AsTables> held_;
    bool updated_today_ = false;
    std::optional<std::int64_t> lots_from_;  // the midnight of the day its lots were restated for, that day only
};

// The stocks in the order the result dictionary holds them, found by code with
// the host's own key equality.
class PortfolioStocks {
public:
    std::optional<std::size_t> find(nb::handle code) const;
    const PortfolioStock *find_stock(nb::handle code) const;
    PortfolioStock &add(PortfolioStock stock);
    void clear();
    // The stock of `code` where it may stay held in C++ with the tables the
    // dictionaries now hold for `code` (see PortfolioStock::keeps), taken out
    // of these stocks; none otherwise.
    std::optional<PortfolioStock> take_kept(nb::handle code, nb::handle result, nb::handle position);

    bool empty() const { return stocks_.empty(); }
    std::size_t size() const { return stocks_.size(); }
    PortfolioStock &operator[](std::size_t i) { return stocks_[i]; }
    const PortfolioStock &operator[](std::size_t i) const { return stocks_[i]; }
    auto begin() { return stocks_.begin(); }
    auto end() { return stocks_.end(); }
    auto begin() const { return stocks_.begin(); }
    auto end() const { return stocks_.end(); }

private:
    std::vector<PortfolioStock> stocks_;
    nb::dict index_;  // code to its place in stocks_
};

// The position dictionary's keys in order, and the entries of the codes no
// stock holds (a stock holds its own position table).
class PositionKeys {
public:
    // Those of a position dictionary, the stocks made of its result dictionary.
    void resume(nb::handle positions, const PortfolioStocks &stocks);
    // The entry of a code no stock holds; none without one (or for None).
    nb::object entry(nb::handle code) const;
    // A stock that gets its entry today: after the keys there are, and held by the stock.
    void add(nb::handle code);
    // A stock's position table, kept here once no stock holds its code.
    void keep(nb::handle code, nb::handle table);

    // The position dictionary: each key's stock's position table, or its entry.
    nb::dict dictionary(const PortfolioStocks &stocks) const;
    // Whether `positions` holds the very keys and tables dictionary() makes.
    bool holds(nb::handle positions, const PortfolioStocks &stocks) const;

private:
    nb::handle entry_of(nb::handle code, nb::handle kept, const PortfolioStocks &stocks) const;

    nb::dict keys_;  // each key: its entry, or None where a stock holds it
};

}  // namespace tulvan::backtest::host
