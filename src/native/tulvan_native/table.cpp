#include "tulvan_native/table.hpp"

namespace tulvan {

ColumnTable joined(ColumnTable head, const ColumnTable &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

nb::list column_info(const Call &call, const ColumnTable &columns) {
    // the type objects, resolved once per table: numpy's through the module's own `np`
    nb::object np = call.global("np"), datetime = nb::module_::import_("datetime");
    const nb::object types[] = {nb::str("string"),
                                np.attr("int64"),
                                np.attr("float64"),
                                datetime.attr("datetime"),
                                datetime.attr("time"),
                                np.attr("bool_")};
    nb::list table;
    for (const Column &column : columns)
        table.append(nb::make_tuple(column.code, column.name, types[static_cast<int>(column.type)]));
    return table;
}

nb::dict form(std::initializer_list<std::pair<const char *, nb::handle>> entries) {
    nb::dict result;
    for (const auto &[key, value] : entries) result[key] = value;
    return result;
}

}  // namespace tulvan
