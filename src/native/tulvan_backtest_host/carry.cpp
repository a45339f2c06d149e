#include "tulvan_backtest_host/carry.hpp"

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <optional>

namespace tulvan::backtest::host {

bool in_date_order(std::span<const backtest::Row> rows) {
    return std::adjacent_find(rows.begin(), rows.end(), [](const backtest::Row &a, const backtest::Row &b) {
               return a.date >= b.date;
           }) == rows.end();
}

backtest::Closes closes_between(const ModuleNames &names, nb::handle code, std::int64_t first, std::int64_t last) {
    try {
        nb::object daily_stock = names("daily_stock");
        return read_closes(
            daily_stock(code, date_of_day(names, dates::day_of(first)), date_of_day(names, dates::day_of(last))));
    } catch (nb::python_error &error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return {};
}

bool carry_rows(const ModuleNames &names, nb::handle code, std::vector<backtest::Row> &rows, bool ascending,
                std::span<const std::int64_t> walk, std::span<const std::int64_t> range,
                const std::function<std::int64_t()> &held_shares) {
    if (!backtest::lacks_dates({rows, ascending}, walk)) return false;
    const auto [first, last] = std::minmax_element(range.begin(), range.end());
    const backtest::Closes closes = closes_between(names, code, *first, *last);
    std::optional<std::int64_t> shares;  // the lots do not change while the rows are carried
    backtest::bring_to_dates(rows, ascending, walk, closes, [&] {
        if (!shares) shares = held_shares();
        return *shares;
    });
    return true;
}

}  // namespace tulvan::backtest::host
