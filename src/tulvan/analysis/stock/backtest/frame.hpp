// What the backtest modules share around the core: the cost defaults fixed
// when a module loads, the run's logger, refused-order reports, the host's
// errors for the core's arithmetic faults and the host's dates.
#pragma once

#include "tables.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/reports.hpp"
#include "tulvan_native/function.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tulvan::frame {

namespace nb = nanobind;
using namespace nb::literals;

// "Expected int, got <type>": a value that had to be exactly an integer.
[[noreturn]] inline void raise_expected_int(nb::handle value) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
}

// The argument convention's type error, for a value a backtest hands on itself.
[[noreturn]] inline void raise_argument_type(const char *name, const char *expected, nb::handle value) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name, expected,
                 Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
}

// list(items): a new list of what an iterable yields.
inline nb::list list_of(nb::handle items) {
    PyObject *list = PySequence_List(items.ptr());
    if (!list) throw nb::python_error();
    return nb::steal<nb::list>(list);
}

// from `module` import *: the names of its __all__, or else its public names.
inline void star_import(Module &module, const char *name) {
    nb::object imported = nb::module_::import_(name);
    const bool listed = nb::hasattr(imported, "__all__");
    nb::object names = listed ? imported.attr("__all__") : list_of(imported.attr("__dict__"));
    for (nb::handle item : names) {
        const std::string public_name = nb::cast<std::string>(item);
        if (!listed && public_name.starts_with("_")) continue;
        module.set(public_name.c_str(), imported.attr(item));
    }
}

// ---------------------------------------------------------------- a module's names

// The names a module holds, read when used so that tests can replace them: the
// calling function's own module (a Call converts), or the single-stock module
// whose updates a portfolio run makes itself.
class Names {
public:
    Names(const Call &call) : globals_(call.globals()) {}
    explicit Names(nb::dict globals) : globals_(std::move(globals)) {}

    nb::object operator()(const char *name) const {
        PyObject *value = PyDict_GetItemString(globals_.ptr(), name);
        if (!value) {
            PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
            throw nb::python_error();
        }
        return nb::borrow(value);
    }

private:
    nb::dict globals_;
};

// ---------------------------------------------------------------- the run functions' parameters

using Params = std::vector<Param>;

// The fee, tax and slippage parameters (their defaults are bound at load, below).
inline const Params COST_PARAMS{
    {"broker_fee_percent", "float", Type::Real},
    {"exchange_fee_percent", "float", Type::Real},
    {"trade_tax_percent", "float", Type::Real},
    {"slippage_tick", "int", Type::Int},
};

// The logger parameters every run function ends with.
inline const Params LOGGER_PARAMS{
    {"logger", "Optional[logging.Logger]", Type::Any, none_default},
    {"logname", "Optional[str]", Type::Str, none_default},
    {"logpath", "Optional[str]", Type::Str, none_default},
    {"loglevel", "Optional[int]", Type::Int, none_default},
    {"return_logger", "Optional[bool]", Type::Any, false_default},
};

// Parameter lists laid end to end.
inline Params params(std::initializer_list<Params> parts) {
    Params all;
    for (const Params &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---------------------------------------------------------------- cost defaults

// The fee, tax and slippage defaults are read from const once, when the module
// loads: a later change of const leaves the functions as they were made.
// `slippage_may_be_none`: the portfolio module takes a None slippage as well.
inline void bind_cost_defaults(const Module &module, std::initializer_list<Spec *> specs,
                               bool slippage_may_be_none = false) {
    const auto percent = [&](const char *name) {
        const double value = PyFloat_AsDouble(module.global(name).ptr());
        if (value == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return float_default(value);
    };
    const Default broker = percent("BACKTEST_BROKER_FEE_PERCENT");
    const Default exchange = percent("BACKTEST_EXCHANGE_FEE_PERCENT");
    const Default tax = percent("BACKTEST_TRADE_TAX_PERCENT");
    nb::object tick = module.global("BACKTEST_SLIPPAGE_TICK");
    Default slippage = none_default;
    if (PyLong_CheckExact(tick.ptr()))
        slippage = int_default(tables::exact_int(tick));
    else if (!(slippage_may_be_none && tick.is_none()))
        raise_expected_int(tick);

    for (Spec *spec : specs)
        for (Param &param : spec->params) {
            const std::string name = param.name;
            if (name == "broker_fee_percent") param.def = broker;
            else if (name == "exchange_fee_percent") param.def = exchange;
            else if (name == "trade_tax_percent") param.def = tax;
            else if (name == "slippage_tick") param.def = slippage;
        }
}

inline backtest::Costs costs(nb::handle broker, nb::handle exchange, nb::handle tax, nb::handle slippage) {
    // the three percentages arrive as floats (converted at the call)
    return {nb::cast<double>(broker), nb::cast<double>(exchange), nb::cast<double>(tax), tables::exact_int(slippage)};
}

// A whole-period run's value tests, before any work (a NaN percentage passes).
inline void check_run_values(std::int64_t init_cash, double broker_fee_percent, double exchange_fee_percent,
                             double trade_tax_percent) {
    if (init_cash < 0) raise(PyExc_ValueError, "초기 현금이 음수");
    if (broker_fee_percent < 0) raise(PyExc_ValueError, "증권사 수수료율이 음수");
    if (exchange_fee_percent < 0) raise(PyExc_ValueError, "유관기관 수수료율이 음수");
    if (trade_tax_percent < 0) raise(PyExc_ValueError, "증권양도세율이 음수");
}

// The shape of a run's result: the results, then the positions and the logger
// when asked for (None stands in for a table a run did not make).
inline nb::object run_result(nb::handle results, nb::handle positions, nb::handle logger, bool return_position,
                             bool return_logger) {
    if (return_position && return_logger) return nb::make_tuple(results, positions, logger);
    if (return_position) return nb::make_tuple(results, positions);
    if (return_logger) return nb::make_tuple(results, logger);
    return nb::borrow(results);
}

// ---------------------------------------------------------------- logger and reports

// The logger given, or one from get_logger(logname, logpath, loglevel).
inline nb::object run_logger(const Call &call, nb::handle logger, nb::handle logname, nb::handle logpath,
                             nb::handle loglevel) {
    if (!logger.is_none()) return nb::borrow(logger);
    return call.global("get_logger")(logname, logpath, loglevel);
}

// A refused order: the warning of its category, then the logger's warning line.
inline void report(const Names &names, nb::handle logger, const backtest::Report &report) {
    names("warnings").attr("warn")(nb::str(report.message.c_str()), names(backtest::category_name(report.refusal)));
    logger.attr("warning")(nb::str(report.line.c_str()));
}

// logger.info(line), without the bound method an attribute lookup makes: a
// run writes a line per simulated day. Its text is made straight from the
// line's two-byte characters (decoded when it holds surrogate pairs).
inline void info(nb::handle logger, std::u16string_view line) {
    const bool paired =
        std::any_of(line.begin(), line.end(), [](char16_t unit) { return unit >= 0xD800 && unit < 0xE000; });
    const auto size = static_cast<Py_ssize_t>(line.size());
    PyObject *made =
        paired ? PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(line.data()), size * 2, nullptr, nullptr)
               : PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, line.data(), size);
    if (!made) throw nb::python_error();
    nb::str text = nb::steal<nb::str>(made), name("info");
    PyObject *args[] = {logger.ptr(), text.ptr()};
    PyObject *result = PyObject_VectorcallMethod(name.ptr(), args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    if (!result) throw nb::python_error();
    Py_DECREF(result);
}

// The day's events, told to the host as they happen; the tick comes from the
// module's `ticksize`, looked up once per call.
class HostEvents final : public backtest::Events {
public:
    HostEvents(Names names, nb::handle logger) : names_(std::move(names)), logger_(logger) {}

    std::int64_t tick(std::int64_t price, bool up) override {
        if (!ticksize_.is_valid()) ticksize_ = names_("ticksize");
        nb::object at = tables::int_object(price);
        nb::object step = up ? ticksize_(at) : ticksize_(at, "up"_a = false);
        return tables::whole(step);
    }
    void info(std::u16string_view line) override { frame::info(logger_, line); }
    void refused(const backtest::Report &report) override { frame::report(names_, logger_, report); }

private:
    Names names_;
    nb::handle logger_;
    nb::object ticksize_;
};

// The stock code as the core writes it into messages.
inline std::string text(nb::handle symbol) { return nb::cast<std::string>(nb::str(symbol)); }

// ---------------------------------------------------------------- errors and dates

// A body whose arithmetic faults raise the host's own errors.
template <nb::object (*Body)(Call &)>
nb::object host_errors(Call &call) {
    try {
        return Body(call);
    } catch (const backtest::ArithmeticFault &fault) {
        PyObject *type = fault.fault == backtest::Fault::NotANumber ? PyExc_ValueError
                         : fault.fault == backtest::Fault::IntegerDivision || fault.fault == backtest::Fault::Division
                             ? PyExc_ZeroDivisionError
                             : PyExc_OverflowError;
        raise(type, fault.what());
    }
}

// date(1970, 1, 1).toordinal(): the host counts days from year 1, the tables from 1970.
inline constexpr std::int64_t EPOCH_ORDINAL = 719163;

// Days since 1970-01-01 of a calendar date (or a date-time: its date).
inline std::int64_t day_of_date(nb::handle date) {
    return nb::cast<std::int64_t>(date.attr("toordinal")()) - EPOCH_ORDINAL;
}

inline nb::object date_of_day(const Names &names, std::int64_t day) {
    return names("dt").attr("date").attr("fromordinal")(tables::int_object(day + EPOCH_ORDINAL));
}

// The calendar day of a date input as the table library reads it
// (pd.Timestamp(x)): an aware one by its wall clock, as _date2dt reads it.
inline std::int64_t day_of_input(const Call &call, nb::handle date) {
    nb::object stamp = call.global("pd").attr("Timestamp")(date);
    if (stamp.is(call.global("pd").attr("NaT"))) raise(PyExc_ValueError, "날짜를 해석할 수 없음: NaT");
    if (!stamp.attr("tz").is_none()) stamp = stamp.attr("tz_localize")(nb::none());
    return dates::day_of(nb::cast<std::int64_t>(stamp.attr("value")));
}

}  // namespace tulvan::frame
