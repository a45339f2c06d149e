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
    return read_closes(df_price, code, close == Close::Actual);
}

bool carry_rows(const ModuleNames &names, nb::handle code, Close close, std::vector<backtest::Row> &rows,
                backtest::RowOrder order, std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                const std::function<std::int64_t()> &held_shares) {
    if (!backtest::lacks_dates({rows, order}, walk)) return false;
    const auto [first, last] = std::minmax_element(range.begin(), range.end());
    const backtest::Closes closes = closes_between(names, code, *first, *last, close);
    std::optional<std::int64_t> shares;  // the lots do not change while the rows are carried
    backtest::bring_to_dates(rows, order, walk, closes, [&] {
        if (!shares) shares = held_shares();
        return *shares;
    });
    return true;
}

CarriedTable carry_table(const ModuleNames &names, nb::handle key, Close close, nb::handle result,
                         std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                         const std::function<std::int64_t()> &held_shares) {
    const nb::object code = read_stock_code(result);
    CarriedTable carried{{}, read_stock_rows(result, key), backtest::RowOrder::OwnOrder};
    carried.order = row_order(carried.rows);
    const bool changed = carry_rows(names, code, close, carried.rows, carried.order, walk, range, held_shares);
    carried.table = changed ? write_result(nb::none(), carried.rows, code, table_types_of(result, RESULT_TABLE))
                            : result.attr("reset_index")("drop"_a = true);
    return carried;
}

}  // namespace tulvan::backtest::host
