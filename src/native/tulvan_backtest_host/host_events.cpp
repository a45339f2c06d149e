/*
 * Passes a run's messages to Python: a refusal as a warning and a logger line, any other line to
 * the logger alone. HostEvents forwards the core's events to the two free functions, and asks the
 * module's tick function for price steps.
 */
#include "tulvan_backtest_host/host_events.hpp"

#include "tulvan_backtest_host/values.hpp"

#include <algorithm>

namespace tulvan::backtest::host {

void report(const ModuleNames &names, nb::handle logger, const backtest::Report &report) {
    names(RunName::warnings).attr("warn")(nb::str(report.message.c_str()), names(category_of(report.refusal)));
    logger.attr("warning")(nb::str(report.line.c_str()));
}

void info(nb::handle logger, std::u16string_view line) {
    // Copied unit by unit, a surrogate pair would stay two characters; decoding as UTF-16 joins
    // it, so D83D DE00 becomes the single U+1F600.
    const bool paired =
        std::any_of(line.begin(), line.end(), [](char16_t unit) { return unit >= 0xD800 && unit < 0xE000; });
    const auto size = static_cast<Py_ssize_t>(line.size());
    PyObject *made =
        paired ? PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(line.data()), size * 2, nullptr, nullptr)
               : PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, line.data(), size);
    if (!made) throw nb::python_error();
    nb::str text = nb::steal<nb::str>(made), name("info");
    PyObject *args[] = {logger.ptr(), text.ptr()};
    // The count of 2 includes the logger in args[0], which the flag lets the call overwrite for a
    // while.
    PyObject *result = PyObject_VectorcallMethod(name.ptr(), args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    if (!result) throw nb::python_error();
    Py_DECREF(result);
}

std::int64_t HostEvents::tick(std::int64_t price, bool up) {
    if (!ticksize_.is_valid()) ticksize_ = names_(RunName::ticksize);
    nb::object at = int_object(price);
    nb::object step = up ? ticksize_(at) : ticksize_(at, "up"_a = false);
    return whole_number(step);
}

void HostEvents::info(std::u16string_view line) { host::info(logger_, line); }

void HostEvents::refused(const backtest::Report &report) { host::report(names_, logger_, report); }

}  // namespace tulvan::backtest::host
