#include "tulvan_native/table.hpp"

#include "tulvan_native/errors.hpp"

#include <string>

namespace tulvan {

ColumnTable joined(ColumnTable head, const ColumnTable &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

nb::list column_info(const Call &call, const ColumnTable &columns) {
    // the type objects, resolved once per table: numpy's through the module's own `np`
    nb::object np = call.global("np"), datetime = nb::module_::import_("datetime");
    const nb::object types[] = {nb::str("string"), np.attr("int64"), np.attr("float64"), datetime.attr("datetime"),
                                datetime.attr("time")};
    nb::list table;
    for (const Column &column : columns)
        table.append(nb::make_tuple(column.code, column.name, types[static_cast<int>(column.type)]));
    return table;
}

void set_column(nb::handle df, nb::handle name, nb::handle value) {
    nb::object held = nb::borrow(df);  // the reference a Python caller's frame would hold
    if (PyObject_SetItem(held.ptr(), name.ptr(), value.ptr()) < 0) throw nb::python_error();
}

void set_column(nb::handle df, const char *name, nb::handle value) { set_column(df, nb::str(name), value); }

nb::dict form(std::initializer_list<std::pair<const char *, nb::handle>> entries) {
    nb::dict result;
    for (const auto &[key, value] : entries) result[key] = value;
    return result;
}

bool is_market(nb::handle value, const char *market) {
    if (!PyUnicode_Check(value.ptr())) return false;
    return nb::str(value).equal(nb::str(market));
}

nb::object stock_path(nb::handle market, const char *service) {
    if (is_market(market, KOSPI)) return nb::str((std::string("/stock/m001/") + service).c_str());
    if (is_market(market, KOSDAQ)) return nb::str((std::string("/stock/m003/") + service).c_str());
    return nb::none();
}

nb::object stock_path_of(nb::handle symbol, nb::handle market, const char *service) {
    nb::object path = stock_path(market, service);
    if (path.is_none())
        raise(PyExc_ValueError, format("symbol=\"{}\" : 종목의 시장을 알 수 없습니다 (market={!r})", symbol, market));
    return path;
}

}  // namespace tulvan
