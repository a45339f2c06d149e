#include "tulvan_backtest_host/restated_holdings.hpp"

#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/day_orders.hpp"
#include "tulvan_backtest_host/handed_tables.hpp"
#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_dates/dates.hpp"

#include <algorithm>
#include <optional>

namespace tulvan::backtest::host {

namespace {

// Whether a result table's last day is before `day` (false without one).
bool ends_before(nb::handle result, std::int64_t day) {
    const std::optional<std::int64_t> last = readable_last_day(result);
    return last && *last < day;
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

namespace {

// The dates a day (`day`) called by name will hold after the day `from` and
// before itself, where the calendar stock did not trade: those of the tables'
// rows there, and the trading days there of the stocks its `orders` update
// (but those of `brought`, brought to theirs already), which their updates
// write; a price request each. None where the day refuses its orders.
std::optional<std::vector<std::int64_t>> dates_held_before(const ModuleNames &names, const RunSettings &with,
                                                           nb::handle results, nb::handle brought, std::int64_t from,
                                                           std::int64_t day, nb::handle orders, bool trade_close) {
    const std::optional<nb::list> executed = executed_codes(names, orders, day);
    if (!executed) return std::nullopt;
    const bool updates_every_stock = trade_close || nb::len(*executed) == 0;
    std::vector<std::int64_t> held;
    for (const auto &[code, result] : dict_items(results)) {
        holds_readable([&] {
            for (std::int64_t date : read_days(result))
                if (dates::day_of(date) > from && dates::day_of(date) < day)
                    held.push_back(dates::midnight(dates::day_of(date)));
            return true;
        });
        if (is_total(code) || contains(brought, code) || (!updates_every_stock && !contains(*executed, code))) continue;
        const std::optional<std::int64_t> last = readable_last_day(result);
        if (!last) continue;
        const std::int64_t after = std::max(*last, from);
        if (dates::weekday_between(after, day))
            request_traded_days(names, close_of(with.use_notadj), code, after, day - 1, day, held);
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

}  // namespace

void hold_restated_before_day(const ModuleNames &names, const RunSettings &with, nb::handle results,
                              nb::handle positions, std::span<const nb::object> restated, std::int64_t day,
                              nb::handle orders, bool trade_close) {
    struct Gapped {
        nb::object code, result;
        std::int64_t last;
    };
    // those whose last row is before a weekday the calendar stock did not trade (its days are rows already)
    std::vector<Gapped> gapped;
    nb::list gapped_codes;
    for (const nb::object &code : restated) {
        const nb::object result = dict_entry(results, code);
        if (!result.is_valid()) continue;
        const std::optional<std::int64_t> last = readable_last_day(result);
        if (!last || !dates::weekday_between(*last, day)) continue;
        gapped.push_back({code, result, *last});
        gapped_codes.append(code);
    }
    if (gapped.empty()) return;
    const std::int64_t from = std::min_element(gapped.begin(), gapped.end(), [](const Gapped &a, const Gapped &b) {
                                  return a.last < b.last;
                              })->last;
    const std::optional<std::vector<std::int64_t>> held =
        dates_held_before(names, with, results, gapped_codes, from, day, orders, trade_close);
    if (!held) return;  // the day refuses its orders itself
    for (const Gapped &stock : gapped) {
        const auto walk = std::upper_bound(held->begin(), held->end(), dates::midnight(stock.last));
        if (walk == held->end()) continue;
        nb::borrow<nb::dict>(results)[stock.code] = noted(names.call().name(), stock_day_note(stock.code, day), [&] {
            CarriedTable table = read_carried(stock.code, stock.result);
            const std::int64_t first =
                std::min_element(table.rows.begin(), table.rows.end(), [](const Row &a, const Row &b) {
                    return a.date < b.date;
                })->date;
            // its closes from its first row, as the day's carry asks them: the dates in between are none of its
            // trading days (its update brought it to those), and keep its last close
            const std::int64_t range[] = {first, dates::midnight(day)};
            std::optional<backtest::Closes> closes;
            carry_table(
                names,
                close_of(with.use_notadj),
                stock.result,
                table,
                std::span(walk, held->end()),
                range,
                [&] { return read_held_shares(dict_entry(positions, stock.code)); },
                closes,
                dates::midnight(day));
            return std::move(table.table);
        });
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
