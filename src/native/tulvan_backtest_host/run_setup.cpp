/*
 * Gives the run functions of a backtest module their shared work before and after the run itself.
 * At module load, names are copied in from other modules and the cost defaults become the defaults
 * of the parameters. When a run is called, its arguments are tested, a logger is found and the
 * settings are gathered in a RunSettings. Each update then goes through call_by_name, which builds
 * the keywords, and answered_pair, which accepts only two values. run_result shapes what the
 * caller gets back.
 */
#include "tulvan_backtest_host/run_setup.hpp"

#include <optional>
#include <span>
#include <string>

namespace tulvan::backtest::host {

// Without an __all__, the keys of the module's __dict__ are gone through and the underscore test
// decides. With one, the list alone decides, so a listed "_helper" is set while an unlisted one in
// a module without __all__ is not.
void star_import(Module &module, const char *name) {
    nb::object imported = nb::module_::import_(name);
    const bool listed = nb::hasattr(imported, "__all__");
    nb::object names = listed ? imported.attr("__all__") : list_of(imported.attr("__dict__"));
    for (nb::handle item : names) {
        const std::string public_name = nb::cast<std::string>(item);
        if (!listed && public_name.starts_with("_")) continue;
        module.set(public_name.c_str(), imported.attr(item));
    }
}

// Order is kept and a name that occurs in two parts stays twice, so the parts must not overlap.
Params params(std::initializer_list<Params> parts) {
    Params all;
    for (const Params &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A percentage may be anything PyFloat_AsDouble converts, so an int 0 will do. The slippage is
// held to a stricter test.
CostDefaults read_cost_defaults(const Module &module, SlippageDefault slippage_default) {
    const auto percent = [&](const char *name) {
        const double value = PyFloat_AsDouble(module.global(name).ptr());
        // -1.0 is both a possible value and the mark of a failed conversion; only a pending Python
        // error tells the two apart.
        if (value == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return float_default(value);
    };
    CostDefaults defaults{.broker_fee_percent = percent("BACKTEST_BROKER_FEE_PERCENT"),
                          .exchange_fee_percent = percent("BACKTEST_EXCHANGE_FEE_PERCENT"),
                          .trade_tax_percent = percent("BACKTEST_TRADE_TAX_PERCENT"),
                          .slippage_tick = none_default};
    nb::object tick = module.global("BACKTEST_SLIPPAGE_TICK");
    // The exact check turns away True and other subclasses of int. A None gets past only with
    // IntOrNone, and then slippage_tick stays at the none_default set above.
    if (PyLong_CheckExact(tick.ptr()))
        defaults.slippage_tick = int_default(exact_int(tick));
    else if (!(slippage_default == SlippageDefault::IntOrNone && tick.is_none()))
        raise_expected_int(tick);
    return defaults;
}

// RunSettings::of looks the arguments up by these same names and call_by_name passes them on under
// them, so a rename has to be made in all three places.
Params cost_params(const CostDefaults &defaults) {
    return {
        {.name = "broker_fee_percent",
         .annotation = "float",
         .type = Type::Real,
         .def = defaults.broker_fee_percent,
         .doc = "증권사 수수료율 (%)",
         .doc_states_default = true},
        {.name = "exchange_fee_percent",
         .annotation = "float",
         .type = Type::Real,
         .def = defaults.exchange_fee_percent,
         .doc = "유관기관 수수료율 (%)",
         .doc_states_default = true},
        {.name = "trade_tax_percent",
         .annotation = "float",
         .type = Type::Real,
         .def = defaults.trade_tax_percent,
         .doc = "매도시 증권거래세율 (%)",
         .doc_states_default = true},
        {.name = "slippage_tick",
         .annotation = "int",
         .type = Type::Int,
         .def = defaults.slippage_tick,
         .doc = "체결가격이 불리한 방향으로 밀리는 호가 수",
         .doc_states_default = true},
    };
}

backtest::Costs costs(nb::handle broker, nb::handle exchange, nb::handle tax, nb::handle slippage) {
    // the three percentages arrive as floats (converted at the call)
    return {nb::cast<double>(broker), nb::cast<double>(exchange), nb::cast<double>(tax), exact_int(slippage)};
}

// Zero passes each test. The tests run in this order and the first failure ends them: with a cash
// of -1 and a broker fee of -0.1, only the cash is reported.
void check_run_values(std::int64_t init_cash, double broker_fee_percent, double exchange_fee_percent,
                      double trade_tax_percent) {
    if (init_cash < 0) raise(PyExc_ValueError, "초기 현금이 음수");
    if (broker_fee_percent < 0) raise(PyExc_ValueError, "증권사 수수료율이 음수");
    if (exchange_fee_percent < 0) raise(PyExc_ValueError, "유관기관 수수료율이 음수");
    if (trade_tax_percent < 0) raise(PyExc_ValueError, "증권양도세율이 음수");
}

// The results come bare, not in a tuple of one, when nothing else is asked for. With the logger
// alone asked for, it moves up to second place.
nb::object run_result(nb::handle results, nb::handle positions, nb::handle logger, bool return_position,
                      bool return_logger) {
    if (return_position && return_logger) return nb::make_tuple(results, positions, logger);
    if (return_position) return nb::make_tuple(results, positions);
    if (return_logger) return nb::make_tuple(results, logger);
    return nb::borrow(results);
}

// A logger that is given wins, and logname, logpath and loglevel are then ignored.
nb::object run_logger(const ModuleNames &names, nb::handle logger, nb::handle logname, nb::handle logpath,
                      nb::handle loglevel) {
    if (!logger.is_none()) return nb::borrow(logger);
    return names(RunName::get_logger)(logname, logpath, loglevel);
}

// The fields are borrowed handles, so the call's arguments and the logger must outlive the
// settings. init_cash and allow_loan are carried here but not passed on by call_by_name; an update
// gets its own through UpdateKeywords.
RunSettings RunSettings::of(const Call &call, nb::handle logger) {
    return {.init_cash = call.arg("init_cash"),
            .allow_loan = call.arg("allow_loan"),
            .broker_fee_percent = call.arg("broker_fee_percent"),
            .exchange_fee_percent = call.arg("exchange_fee_percent"),
            .trade_tax_percent = call.arg("trade_tax_percent"),
            .slippage_tick = call.arg("slippage_tick"),
            .use_notadj = call.arg("use_notadj"),
            .logger = logger};
}

nb::object call_by_name(nb::handle function, std::initializer_list<Keyword> own, const RunSettings &with) {
    nb::dict keywords;
    for (const auto &[name, value] : own) keywords[name] = value;
    // The settings are written after the call's own keywords, so a name present in both would end
    // up with the settings' value.
    keywords["broker_fee_percent"] = with.broker_fee_percent;
    keywords["exchange_fee_percent"] = with.exchange_fee_percent;
    keywords["trade_tax_percent"] = with.trade_tax_percent;
    keywords["slippage_tick"] = with.slippage_tick;
    keywords["use_notadj"] = with.use_notadj;
    keywords["logger"] = with.logger;
    // Everything goes by keyword, hence the empty tuple of positional arguments. The result is a
    // new reference, which steal takes over without counting it again.
    PyObject *result = PyObject_Call(function.ptr(), nb::tuple().ptr(), keywords.ptr());
    if (!result) throw nb::python_error();
    return nb::steal(result);
}

namespace {

bool is_sequence(nb::handle value) { return PyTuple_Check(value.ptr()) || PyList_Check(value.ptr()); }

// The values an answer holds: a tuple's or a list's, or the first three any
// other iterable yields (enough to tell two from more); none when it is not iterable.
std::optional<std::vector<nb::object>> answer_values(nb::handle answer) {
    // A tuple or list is read to its end, however long, so that a refusal can name the type of
    // each value.
    if (is_sequence(answer)) {
        std::vector<nb::object> values;
        for (nb::handle value : answer) values.push_back(nb::borrow(value));
        return values;
    }
    nb::object iterator = nb::steal(PyObject_GetIter(answer.ptr()));
    if (!iterator.is_valid()) {
        // Only the TypeError of a value that cannot be iterated means "no values"; an error of
        // another kind, raised by the object's own __iter__, goes on to the caller.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        return std::nullopt;
    }
    std::vector<nb::object> values;
    // The limit also lets an endless generator be refused instead of read forever.
    while (values.size() < 3) {
        nb::object value = nb::steal(PyIter_Next(iterator.ptr()));
        // A null comes both at the end of the iteration and on an error in it, so the pending
        // error has to be looked at.
        if (!value.is_valid()) {
            if (PyErr_Occurred()) throw nb::python_error();
            break;
        }
        values.push_back(std::move(value));
    }
    return values;
}

// "(list, dict)": the names of the values' types, as the host's own errors name them.
std::string type_names(std::span<const nb::object> values) {
    std::string names;
    for (const nb::object &value : values) {
        if (!names.empty()) names += ", ";
        names += Py_TYPE(value.ptr())->tp_name;
    }
    return "(" + names + ")";
}

}  // namespace

// Both values must pass `fits` where there is one. The refusal words its types by the answer: a
// tuple of three ints gives "(int, int, int)", a generator of three values "(generator)", and None
// "(NoneType)".
std::pair<nb::object, nb::object> answered_pair(nb::handle answer, const PairAnswer &expected) {
    const std::optional<std::vector<nb::object>> values = answer_values(answer);
    const bool pair = values && values->size() == 2;
    if (pair && (!expected.fits || (expected.fits((*values)[0]) && expected.fits((*values)[1]))))
        return {(*values)[0], (*values)[1]};
    const std::vector<nb::object> named =
        values && (pair || is_sequence(answer)) ? *values : std::vector<nb::object>{nb::borrow(answer)};
    raise(PyExc_TypeError,
          format("{} 의 반환값이 {} 가 아님: {}", expected.function, expected.pair, type_names(named)));
}

std::pair<nb::object, nb::object> update_by_name(nb::handle update, const UpdateKeywords &call,
                                                 const RunSettings &with) {
    // The keyword list holds borrowed handles, among them one to the temporary bool made for
    // trade_close. That temporary lives until the whole return expression is done, which covers
    // the call.
    return answered_pair(call_by_name(update,
                                      {{"symbol", call.symbol},
                                       {"order", call.order},
                                       {"date", call.date},
                                       {"df_result", call.df_result},
                                       {"df_position", call.df_position},
                                       {"init_cash", call.init_cash},
                                       {"trade_close", nb::bool_(call.trade_close)},
                                       {"allow_loan", call.allow_loan}},
                                      with),
                         UPDATE_ANSWER);
}

}  // namespace tulvan::backtest::host
