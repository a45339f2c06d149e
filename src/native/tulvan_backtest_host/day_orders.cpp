#include "tulvan_backtest_host/day_orders.hpp"

#include "tulvan_backtest/numbers.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_backtest_host/stock_run.hpp"
#include "tulvan_native/messages.hpp"

#include <cmath>

namespace tulvan::backtest::host {

namespace {

bool compares(nb::handle value, int operation) {
    const int result = PyObject_RichCompareBool(value.ptr(), nb::int_(0).ptr(), operation);
    if (result < 0) throw nb::python_error();
    return result == 1;
}

// None, the table library's NA, or a real that is not a number (numpy's reals
// included). An int is none of them: the libraries are looked up only for other values.
bool is_missing_quantity(const ModuleNames &names, nb::handle quantity) {
    if (quantity.is_none()) return true;
    if (PyLong_Check(quantity.ptr())) return false;
    if (PyFloat_Check(quantity.ptr())) return std::isnan(PyFloat_AS_DOUBLE(quantity.ptr()));
    if (quantity.is(names(RunName::pd).attr("NA"))) return true;
    const int real = PyObject_IsInstance(quantity.ptr(), names(RunName::np).attr("floating").ptr());
    if (real < 0) throw nb::python_error();  // its class's own check failed: that error, not "no number"
    if (real == 0) return false;
    const double value = PyFloat_AsDouble(quantity.ptr());
    if (value == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return std::isnan(value);
}

// The pairs a day executes, in the order it executes them: the sells, then
// the buys, each in list order (quantities of 0 dropped, a missing one
// refused, each error of a quantity noted with its code and `day`).
nb::list sells_then_buys(const ModuleNames &names, nb::handle symbols_and_orders, std::int64_t day) {
    nb::list sells, buys;
    for (nb::handle pair : symbols_and_orders) {
        nb::object quantity = pair[nb::int_(1)];
        // a missing quantity is neither a buy nor a sell: it would be dropped as no order, unseen
        const int side = noted(names.call().name(), stock_day_note(pair[nb::int_(0)], day), [&] {
            if (is_missing_quantity(names, quantity)) raise(PyExc_ValueError, messages::MISSING_QUANTITY);
            return compares(quantity, Py_GT) ? 1 : compares(quantity, Py_LT) ? -1 : 0;
        });
        if (side > 0)
            buys.append(pair);
        else if (side < 0)
            sells.append(pair);
    }
    return nb::borrow<nb::list>(sells + buys);
}

// `kept` without every pair of a code it holds more than once; `on_repeated`
// is called once for each such code.
template <typename OnRepeated>
nb::list without_repeated(nb::list kept, OnRepeated on_repeated) {
    if (nb::len(kept) == 0) return kept;
    nb::dict counts;
    for (nb::handle pair : kept) {
        nb::object code = pair[nb::int_(0)];
        const nb::object counted = dict_entry(counts, code);
        counts[code] = nb::int_(counted.is_valid() ? nb::cast<int>(counted) + 1 : 1);
    }
    nb::list repeated;
    for (const auto &[code, count] : dict_items(counts))
        if (nb::cast<int>(count) > 1) {
            on_repeated(code);
            repeated.append(code);
        }
    nb::list single;
    for (nb::handle pair : kept)
        if (!contains(repeated, pair[nb::int_(0)])) single.append(pair);
    return single;
}

}  // namespace

nb::list day_orders(const ModuleNames &names, nb::handle logger, nb::handle symbols_and_orders, std::int64_t day) {
    const nb::list orders = sells_then_buys(names, symbols_and_orders, day);
    nb::list kept;
    nb::object symbols = names(RunName::_get_stock_symbols)();
    for (nb::handle pair : orders) {
        nb::object code = unpack(pair, 2)[0];
        if (contains(symbols, code))
            kept.append(pair);
        else
            report(names, logger, backtest::undated_report(backtest::Refusal::InvalidSymbol, code_text(code)));
    }
    return without_repeated(kept, [&](nb::handle code) {
        report(names, logger, backtest::undated_report(backtest::Refusal::DuplicatedSymbolInPort, code_text(code)));
    });
}

std::optional<nb::list> executed_codes(const ModuleNames &names, nb::handle symbols_and_orders, std::int64_t day) {
    nb::list orders;
    try {
        orders = without_repeated(sells_then_buys(names, symbols_and_orders, day), [](nb::handle) {});
    } catch (nb::python_error &error) {
        if (is_interrupt(error)) throw;
        return std::nullopt;
    }
    nb::list codes;
    for (nb::handle pair : orders) codes.append(pair[nb::int_(0)]);
    return codes;
}

nb::object whole_quantity(nb::handle quantity) {
    PyObject *whole = PyNumber_Long(quantity.ptr());
    if (!whole) {
        nb::python_error unread;
        if (is_interrupt(unread)) throw unread;
        raise(PyExc_ValueError, nb::str("주문수량 오류: {}").format(quantity));
    }
    return nb::steal(whole);
}

bool is_halt(nb::python_error &error) {
    return is_value_error(error, messages::NO_PRICE_ON_DAY) || is_value_error(error, messages::NO_DATA);
}

bool over_cash_limit(const ModuleNames &names, nb::handle logger, nb::handle allow_loan, nb::handle code,
                     std::int64_t day, std::int64_t cash, std::int64_t cash_flow) {
    if (backtest::add(cash, cash_flow) >= 0 || allow_loan.ptr() != Py_False) return false;
    report(names, logger, backtest::dated_report(backtest::Refusal::NotAllowLoan, code_text(code), day));
    info(logger, backtest::RECOMPUTE_LINE);
    return true;
}

}  // namespace tulvan::backtest::host
