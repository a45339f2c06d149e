// A portfolio kept from one day to the next, which both the one-day function
// and the runs over a period are made of.
#pragma once

#include "tulvan_backtest_host/portfolio_dates.hpp"
#include "tulvan_backtest_host/portfolio_stock.hpp"
#include "tulvan_backtest_host/portfolio_total.hpp"
#include "tulvan_backtest_host/run_setup.hpp"
#include "tulvan_backtest_host/stock_run.hpp"

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace tulvan::backtest::host {

// A stock's single-stock update as a portfolio calls it by name (`update`):
// by keywords, from no cash of its own and with loans allowed (the portfolio's
// cash limit is its own), the run's costs, use_notadj and logger.
std::pair<nb::object, nb::object> update_stock_by_name(nb::handle update, const RunSettings &with, nb::handle code,
                                                       nb::handle order, nb::handle date, nb::handle df_result,
                                                       nb::handle df_position, bool trade_close);

// What backtest_update_stock_port_daily does to the dictionaries it is given,
// one day() per call, with the same price requests, stock-code lists, warnings
// and log lines in the same order.
//
// A day: the orders (day_orders), each ordered stock's single-stock update
// under the portfolio's cash limit, or, without orders, every stock's; then
// the portfolio's dates (PortfolioDates), every stock brought to them (carry)
// and "TOTAL" summed (PortfolioTotal).
//
// Each stock (PortfolioStock) is held as tables or in C++. The one-day
// function holds every stock as the tables it is given. A run over a period
// whose names are all the package's own holds the stocks it starts in C++,
// and takes over in C++ the tables that hold just what it would write; the
// others it holds as tables, which a day reads afresh.
//
// The dictionaries it hands out (hand_out) are its own: a run hands them to an
// order function, which may keep them and change them, and takes back what it
// left in them (take_back). They stay the same objects until a day runs.
class PortfolioRun {
public:
    // How the stocks it starts, and the tables it is given, are held (see above).
    enum class Holding : std::uint8_t { AsTables, InCpp };

    // `names`: those of the portfolio function at work, which the day reads.
    PortfolioRun(const ModuleNames &names, const RunSettings &with, Holding holding);

    Holding holding() const { return holding_; }

    // The single-stock update the portfolio calls, and whether it is the
    // package's own (its work is then done here, through the names of refem it would use).
    void set_update(nb::handle update, bool own);

    // Continues from the dictionaries as a day is given them (None: empty).
    void resume(nb::handle results, nb::handle positions);

    // One day, by its number; `date_dt` is the calendar date the single-stock
    // updates are given (made from the day when not given).
    void day(nb::handle symbols_and_orders, std::int64_t day, bool trade_close, nb::handle date_dt = nb::handle());

    // The dictionaries as backtest_update_stock_port_daily returns them after
    // the last day: every result table new; a position table new for each
    // stock the day updated, the one given or handed out before otherwise.
    // Before a day runs again, the same dictionaries (or those resumed from).
    std::pair<nb::dict, nb::dict> hand_out();

    // After the dictionaries were handed to an order function: goes on from
    // whatever it left in them (a table it changed in place or replaced, keys
    // added, dropped or reordered). Stocks it did not touch stay as held.
    void take_back();

    // Of the dictionaries handed out and not taken back yet: whether `table` is
    // the position table handed out for `code` while its lots are held in C++,
    // so that the run can tell whether it still holds them
    // (handed_lots_stand) and write them again (handed_lots).
    bool holds_lots_of(nb::handle code, nb::handle table) const;
    bool handed_lots_stand(nb::handle code, nb::handle table) const;
    nb::object handed_lots(nb::handle code) const;

private:
    using Stock = PortfolioStock;

    // The single-stock update a day calls for each stock: refem's own, whose
    // work is done here through refem's names (`own`), or another, called by name.
    struct StockUpdate {
        nb::object function;
        std::optional<ModuleNames> own;
    };

    // The column types of the tables a run starts: const's empty tables', and
    // the result table's as the writer makes them (SYMBOL as text).
    struct TableKinds {
        TableTypes result, position;
        nb::dict result_written;
    };

    // The dictionaries handed out last (or resumed from), and whether a day ran since.
    struct Handed {
        nb::dict results, positions;
        bool stale = false;
    };

    // The day at work: its number, whether it liquidates, and its calendar
    // date as the single-stock updates are given it (made when first needed).
    struct Today {
        std::int64_t day;
        bool trade_close;
        nb::object date_dt;
    };

    [[noreturn]] static void raise_key_error(nb::handle key);

    // Whether the dictionaries hold what the run handed out, as it holds it.
    bool as_handed() const;

    // resume(), keeping in C++ each stock whose tables are those handed out, unchanged.
    void resume_keeping(nb::dict results, nb::dict positions);

    std::optional<std::size_t> find(nb::handle code) const;
    const Stock::InCpp *in_cpp(nb::handle code) const;
    void add(Stock stock);

    // A stock held in C++ from no rows (every stock starts from no cash: the
    // portfolio's cash limit is its own, see over_cash_limit).
    std::unique_ptr<StockRun> stock_run(nb::handle code) const;

    // A stock held as tables taken over in C++, where they hold just what the
    // run would write, its rows in date order.
    void hold_in_cpp(Stock &stock);

    // The single-stock update of one stock, as the portfolio calls it, by
    // keywords, with the code as the day has it (the order's, or the result
    // dictionary's key): in C++ (its own argument tests first), or on the stock's tables.
    void update(Stock &stock, nb::handle code, nb::handle order, Today &today);

    // The single-stock update's own argument tests, of what its work in C++ is handed.
    void check_update_arguments(nb::handle code, nb::handle order) const;

    // The update of a stock held as tables: refem's own work on them, or the update by name.
    std::pair<nb::object, nb::object> update_tables(const Stock::AsTables &tables, nb::handle code, nb::handle order,
                                                    Today &today);

    // One order of a day with orders; returns the cash it moved.
    std::int64_t ordered(nb::handle code, nb::handle quantity, Today &today, std::int64_t cash);

    // Every stock brought to the portfolio's dates (interpolate_df_result),
    // then "TOTAL" (calc_df_result_total, or the cash row of a portfolio
    // without stocks).
    void align(std::int64_t day, nb::handle init_cash, std::int64_t cash);

    // The portfolio's dates after the day's updates (see PortfolioDates).
    void gather_dates(std::int64_t day);

    // One stock brought to the dates, the rows it lacks added (their closes
    // fetched once over the dates' range); its rows as they now stand (those
    // of a stock held as tables kept in `read`, which never moves them).
    backtest::DatedRows carry(Stock &stock, std::deque<std::vector<Row>> &read);

    // The initial cash as the summation's own argument test takes it (exactly an int).
    std::int64_t summation_cash(nb::handle init_cash) const;

    ModuleNames names_;  // the portfolio function at work: its module's names, its name in errors
    RunSettings with_;
    Holding holding_;
    backtest::Costs costs_;
    TableKinds types_;
    StockUpdate update_;

    std::vector<Stock> stocks_;  // in the order the result dictionary holds them
    nb::dict index_;             // code to its place in stocks_, with the host's own key equality
    nb::dict position_entries_;  // the position dictionary's keys in order (a stock's: its table)
    PortfolioTotal total_;
    PortfolioDates dates_;
    Handed handed_;
};

}  // namespace tulvan::backtest::host
