#include "tulvan_backtest_host/restated_holdings.hpp"

#include "tulvan_backtest_host/day_orders.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"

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

HandedHoldings::HandedHoldings(const ModuleNames &names, nb::handle results, nb::handle positions,
                               const PortfolioRun *run)
    : names_(names) {
    if (!PyDict_Check(results.ptr()) || !PyDict_Check(positions.ptr())) return;
    for (const auto &[code, result] : dict_items(results)) {
        if (is_total(code)) continue;
        nb::object table = dict_entry(positions, code);
        if (!table.is_valid()) continue;
        const StockRun *lots = run ? run->lots_handed(code, table) : nullptr;
        nb::object copy;
        if (!lots) copy = is_table(table) ? table.attr("copy")() : table;  // anything else: by identity
        handed_.push_back({code, std::move(table), std::move(copy), lots});
    }
}

void HandedHoldings::bring_restated(const RunSettings &with, nb::handle results, nb::handle positions,
                                    std::int64_t day_before) const {
    if (handed_.empty()) return;
    nb::dict handed_index;  // code to its place in handed_, with the host's own key equality
    for (std::size_t i = 0; i < handed_.size(); ++i) handed_index[handed_[i].code] = i;
    for (const auto &[code, result] : dict_items(results)) {
        if (is_total(code)) continue;
        const nb::object found = dict_entry(handed_index, code), table = dict_entry(positions, code);
        if (!found.is_valid() || !table.is_valid()) continue;
        const nb::object lots = lots_before(handed_[nb::cast<std::size_t>(found)], table);
        if (!lots.is_valid() || !ends_before(result, day_before)) continue;
        nb::object brought;
        noted(names_.call().name(), stock_day_note(code, day_before), [&] {
            try {
                brought = update_stock_by_name(names_(RunName::backtest_update_stock_daily),
                                               with,
                                               code,
                                               nb::int_(0),
                                               date_of_day(names_, day_before),
                                               result,
                                               lots,
                                               false)
                              .first;
            } catch (nb::python_error &error) {
                if (!is_halt(error)) throw;
            }
        });
        if (brought.is_valid() && !brought.is_none()) nb::borrow<nb::dict>(results)[code] = brought;
    }
}

nb::object HandedHoldings::lots_before(const Handed &handed, nb::handle table) const {
    nb::object lots = handed.copy;
    if (handed.lots) {
        if (table.is(handed.table) && handed.lots->holds_position(table)) return {};
        lots = handed.lots->position_written();
    }
    const bool same = is_table(lots) ? is_true(lots.attr("equals")(table)) : lots.is(table);
    return same ? nb::object() : lots;
}

bool HandedHoldings::is_table(nb::handle value) const {
    const int table = PyObject_IsInstance(value.ptr(), names_(RunName::pd).attr("DataFrame").ptr());
    if (table < 0) throw nb::python_error();
    return table == 1;
}

}  // namespace tulvan::backtest::host
