/*
 * Fills the dates a stock's result rows lack, pricing the added rows from a closes request made
 * only when something is missing. read_carried turns a result table into rows and works out their
 * order; carry_table passes them to carry_rows and turns the outcome back into a table. The caller
 * owns the optional closes that travel through these calls, so one request can serve several of
 * them. request_traded_days goes to closes_between directly and leaves that optional untouched.
 */
#include "tulvan_backtest_host/carry.hpp"

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/portfolio_total.hpp"
#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_backtest_host/trading_days.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>
#include <optional>

namespace tulvan::backtest::host {

backtest::RowOrder row_order(std::span<const backtest::Row> rows) {
    // The search looks for a neighbouring pair that fails to increase, so a repeated date also
    // counts as unordered: 3, 5, 5 gives OwnOrder. No rows or a single row gives Ascending.
    const bool ascending =
        std::adjacent_find(rows.begin(), rows.end(), [](const backtest::Row &a, const backtest::Row &b) {
            return a.date >= b.date;
        }) == rows.end();
    return ascending ? backtest::RowOrder::Ascending : backtest::RowOrder::OwnOrder;
}

Close close_of(nb::handle use_notadj) { return is_true(use_notadj) ? Close::Actual : Close::Adjusted; }

backtest::Closes closes_between(const ModuleNames &names, nb::handle code, std::int64_t first, std::int64_t last,
                                Close close) {
    nb::object df_price;
    try {
        df_price = request_prices(
            names, code, date_of_day(names, dates::day_of(first)), date_of_day(names, dates::day_of(last)));
    } catch (nb::python_error &error) {
        // a stock without prices in the range (or unknown to the lists): its new rows are priced 0;
        // any other failure (the service's, the connection's) is no price of 0
        const bool no_prices = is_value_error(error, messages::NO_DATA) ||
                               (error.matches(PyExc_ValueError) &&
                                messages::is_unknown_symbol(nb::cast<std::string>(nb::str(error.value()))));
        if (!no_prices) throw;
        return {};
    }
    // Read outside the try, so an error raised while reading the reply is not mistaken for a stock
    // without prices.
    return read_closes(df_price, code, close == Close::Actual);
}

void add_traded_days(const backtest::Closes &closes, std::int64_t after, std::int64_t until,
                     std::vector<std::int64_t> &days) {
    for (std::int64_t traded : closes.dates()) {
        const std::int64_t day = dates::day_of(traded);
        // The start is excluded and the end included: after 10 until 13 keeps 11, 12 and 13. Days
        // are appended without sorting or removing duplicates.
        if (day > after && day <= until) days.push_back(dates::midnight(day));
    }
}

void request_traded_days(const ModuleNames &names, Close close, nb::handle code, std::int64_t after, std::int64_t until,
                         std::int64_t day, std::vector<std::int64_t> &days) {
    const backtest::Closes closes = noted(names.call().name(), stock_day_note(code, day), [&] {
        // `after` and `until` are day numbers, not time stamps; the + 1 leaves the day `after` out
        // of the request.
        return closes_between(names, code, dates::midnight(after + 1), dates::midnight(until), close);
    });
    add_traded_days(closes, after, until, days);
}

const backtest::Closes &closes_once(const ModuleNames &names, nb::handle code, Close close,
                                    std::span<const std::int64_t> range, std::optional<backtest::Closes> &closes) {
    // An empty result counts as fetched too, so a stock without prices is not requested again.
    // Once filled, `range` and `close` are ignored; before that `range` must not be empty, as its
    // extremes are dereferenced.
    if (!closes) {
        const auto [first, last] = std::minmax_element(range.begin(), range.end());
        closes = closes_between(names, code, *first, *last, close);
    }
    return *closes;
}

bool carry_rows(const ModuleNames &names, nb::handle code, Close close, std::vector<backtest::Row> &rows,
                backtest::RowOrder order, std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                const std::function<std::int64_t()> &held_shares, std::optional<backtest::Closes> &closes,
                std::optional<std::int64_t> lots_from) {
    if (!backtest::lacks_dates({rows, order}, walk)) return false;
    std::optional<std::int64_t> shares;  // the lots do not change while the rows are carried
    // The closes are an argument, so they are fetched before the call begins, while the share
    // count waits until the callback is invoked.
    backtest::bring_to_dates(
        rows,
        order,
        walk,
        closes_once(names, code, close, range, closes),
        [&] {
            if (!shares) shares = held_shares();
            return *shares;
        },
        lots_from);
    return true;
}

CarriedTable read_carried(nb::handle key, nb::handle result) {
    // OwnOrder is a placeholder until the rows are in place to be examined.
    CarriedTable carried{read_stock_code(result), read_stock_rows(result, key), backtest::RowOrder::OwnOrder, {}};
    carried.order = row_order(carried.rows);
    return carried;
}

void carry_table(const ModuleNames &names, Close close, nb::handle result, CarriedTable &table,
                 std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                 const std::function<std::int64_t()> &held_shares, std::optional<backtest::Closes> &closes,
                 std::optional<std::int64_t> lots_from) {
    // The rows are extended in place; table.order keeps the value found at reading.
    const bool changed =
        carry_rows(names, table.code, close, table.rows, table.order, walk, range, held_shares, closes, lots_from);
    table.table = changed ? write_result(nb::none(), table.rows, table.code, table_types_of(result, RESULT_TABLE))
                          : result.attr("reset_index")("drop"_a = true);
}

}  // namespace tulvan::backtest::host
