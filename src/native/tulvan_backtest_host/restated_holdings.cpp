#include "tulvan_backtest_host/restated_holdings.hpp"

#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/day_orders.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"

#include <algorithm>
#include <optional>

namespace tulvan::backtest::host {

namespace {

// Whether a result table's last day is before `day` (false without rows, or
// when its dates cannot be read: the day reads them as it would).
bool ends_before(nb::handle result, std::int64_t day) {
    std::optional<std::int64_t> last;
    const bool read = holds_readable([&] {
        last = read_last_day(result);
        return true;
    });
    return read && last && *last < day;
}

}  // namespace

HandedHoldings::HandedHoldings(const ModuleNames &names, nb::handle positions, const PortfolioRun *run)
    : names_(names) {
    if (!PyDict_Check(positions.ptr())) return;
    // every code's, not only those of the result dictionary: a stock whose result table the function took out
    // may be put back with its lots restated
    for (const auto &[code, table] : dict_items(positions)) {
        if (is_total(code)) continue;
        const StockRun *holder = run ? run->lots_holder(code, table) : nullptr;
        nb::object copy;
        if (!holder) copy = is_table(table) ? table.attr("copy")() : table;  // anything else: by identity
        handed_.push_back({code, table, std::move(copy), holder});
    }
}

std::vector<nb::object> HandedHoldings::bring_restated(const RunSettings &with, nb::handle results,
                                                       nb::handle positions, std::int64_t day,
                                                       std::span<const std::int64_t> calendar) const {
    std::vector<nb::object> restated;
    if (handed_.empty() || !PyDict_Check(results.ptr())) return restated;
    // its own last trading day before the day of the change (the calendar stock may not have traded on it)
    const std::int64_t day_before = day - 1;
    nb::dict handed_index;  // code to its place in handed_, with the host's own key equality
    for (std::size_t i = 0; i < handed_.size(); ++i) handed_index[handed_[i].code] = i;
    for (const auto &[code, result] : dict_items(results)) {
        if (is_total(code)) continue;
        const nb::object found = dict_entry(handed_index, code), table = dict_entry(positions, code);
        if (!found.is_valid() || !table.is_valid()) continue;
        const nb::object lots = lots_before(handed_[nb::cast<std::size_t>(found)], table);
        if (!lots.is_valid()) continue;
        restated.push_back(code);
        if (!ends_before(result, day_before)) continue;
        const nb::object brought = noted(names_.call().name(), stock_day_note(code, day_before), [&] {
            return brought_up(with, code, result, lots, day_before, calendar).first;
        });
        nb::borrow<nb::dict>(results)[code] = brought;
    }
    return restated;
}

void HandedHoldings::hold_restated(const RunSettings &with, nb::handle results, nb::handle positions,
                                   std::span<const nb::object> restated, std::span<const std::int64_t> calendar) const {
    const std::int64_t day = dates::day_of(calendar.back());
    for (const nb::object &code : restated) {
        const nb::object result = dict_entry(results, code), lots = dict_entry(positions, code);
        if (!result.is_valid() || !lots.is_valid() || !ends_before(result, day)) continue;
        auto [brought, written] = noted(names_.call().name(), stock_day_note(code, day), [&] {
            return brought_up(with, code, result, lots, day, calendar);
        });
        nb::borrow<nb::dict>(results)[code] = brought;
        if (written.is_valid()) nb::borrow<nb::dict>(positions)[code] = written;
    }
}

nb::object HandedHoldings::lots_before(const Handed &handed, nb::handle table) const {
    nb::object lots = handed.copy;
    if (handed.lots_holder) {
        if (table.is(handed.table) && handed.lots_holder->holds_position(table)) return {};
        lots = handed.lots_holder->position_written();
    }
    if (!is_table(lots)) return lots.is(table) ? nb::object() : lots;
    // the same lots under other row labels (a copy with its index shifted) are the same holding
    const bool same =
        is_true(lots.attr("equals")(table)) ||
        (is_table(table) &&
         is_true(lots.attr("reset_index")("drop"_a = true).attr("equals")(table.attr("reset_index")("drop"_a = true))));
    return same ? nb::object() : lots;
}

std::pair<nb::object, nb::object> HandedHoldings::brought_up(const RunSettings &with, nb::handle code,
                                                             nb::handle result, nb::handle lots, std::int64_t day,
                                                             std::span<const std::int64_t> calendar) const {
    std::pair<nb::object, nb::object> brought{nb::borrow(result), nb::object()};
    try {
        auto [updated, written] = update_stock_by_name(names_(RunName::backtest_update_stock_daily),
                                                       with,
                                                       code,
                                                       nb::int_(0),
                                                       date_of_day(names_, day),
                                                       result,
                                                       lots,
                                                       false);
        if (!updated.is_none()) brought.first = std::move(updated);
        if (!written.is_none()) brought.second = std::move(written);
    } catch (nb::python_error &error) {
        if (!is_halt(error)) throw;
    }
    // the update brings trading days only: the calendar days after them (a halt) are carried from `lots`, as the
    // days without orders would have carried them
    const std::vector<std::int64_t> days = read_days(brought.first);
    if (days.empty()) return brought;
    const auto [first, last] = std::minmax_element(days.begin(), days.end());
    std::vector<std::int64_t> halted;
    for (std::int64_t ns : calendar)
        if (ns > *last) halted.push_back(ns);
    if (halted.empty()) return brought;
    // the closes over the stock's days, as a day's carry asks them: a last row carried over an earlier halt has
    // no close of its own, and a request of none would price the halted days 0
    const std::int64_t range[] = {*first, calendar.back()};
    CarriedTable table = read_carried(code, brought.first);
    std::optional<backtest::Closes> closes;
    carry_table(
        names_,
        close_of(with.use_notadj),
        brought.first,
        table,
        halted,
        range,
        [&] { return read_held_shares(lots); },
        closes);
    brought.first = std::move(table.table);
    return brought;
}

bool HandedHoldings::is_table(nb::handle value) const {
    const int table = PyObject_IsInstance(value.ptr(), names_(RunName::pd).attr("DataFrame").ptr());
    if (table < 0) throw nb::python_error();
    return table == 1;
}

}  // namespace tulvan::backtest::host
