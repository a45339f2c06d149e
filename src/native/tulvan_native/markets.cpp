#include "tulvan_native/markets.hpp"

#include "tulvan_native/host.hpp"

#include <algorithm>
#include <string_view>

namespace tulvan {

std::string service_path(const char *market_code, const char *service) {
    return std::string("/stock/") + market_code + "/" + service;
}

nb::str service_path_str(const char *market_code, const char *service) {
    // ASCII throughout: the characters are copied, not decoded or formatted
    const std::string_view parts[] = {"/stock/", market_code, "/", service};
    Py_ssize_t size = 0;
    for (std::string_view part : parts) size += static_cast<Py_ssize_t>(part.size());
    PyObject *path = PyUnicode_New(size, 127);
    if (!path) throw nb::python_error();
    char *out = reinterpret_cast<char *>(PyUnicode_1BYTE_DATA(path));
    for (std::string_view part : parts) out = std::copy(part.begin(), part.end(), out);
    return nb::steal<nb::str>(path);
}

bool is_market(nb::handle value, const char *market) {
    // A str is told by its text, read where it lies: no str is made of the name.
    if (PyUnicode_CheckExact(value.ptr())) {
        Py_ssize_t size = 0;
        const char *text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (!text) {
            PyErr_Clear();  // a lone surrogate: no market's name
            return false;
        }
        return std::string_view(text, static_cast<std::size_t>(size)) == market;
    }
    const int equal = PyObject_RichCompareBool(value.ptr(), nb::str(market).ptr(), Py_EQ);
    if (equal < 0) throw nb::python_error();
    return equal == 1;
}

nb::object stock_path(nb::handle market, const char *service) {
    const char *code = is_market(market, KOSPI) ? KOSPI_STOCKS : is_market(market, KOSDAQ) ? KOSDAQ_STOCKS : nullptr;
    if (!code) return nb::none();
    return service_path_str(code, service);
}

nb::object stock_path_of(nb::handle symbol, nb::handle market, const char *service) {
    nb::object path = stock_path(market, service);
    if (path.is_none())
        raise(PyExc_ValueError, format("symbol=\"{}\" : 종목의 시장을 알 수 없습니다 (market={!r})", symbol, market));
    return path;
}

void raise_unknown_market(nb::handle market) {
    raise(PyExc_ValueError, format("market=\"{}\" : market 인수는 \"유가증권\" 또는 \"코스닥\"이어야 합니다.", market));
}

}  // namespace tulvan
