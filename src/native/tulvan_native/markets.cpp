#include "tulvan_native/markets.hpp"

#include "tulvan_native/host.hpp"

namespace tulvan {

std::string service_path(const char *market_code, const char *service) {
    return std::string("/stock/") + market_code + "/" + service;
}

bool is_market(nb::handle value, const char *market) {
    const int equal = PyObject_RichCompareBool(value.ptr(), nb::str(market).ptr(), Py_EQ);
    if (equal < 0) throw nb::python_error();
    return equal == 1;
}

nb::object stock_path(nb::handle market, const char *service) {
    if (is_market(market, KOSPI)) return nb::str(service_path(KOSPI_STOCKS, service).c_str());
    if (is_market(market, KOSDAQ)) return nb::str(service_path(KOSDAQ_STOCKS, service).c_str());
    return nb::none();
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
