#include "tulvan_native/docs.hpp"

namespace tulvan {

namespace {

const char *type_text(Col type, TypeNames names) {
    const bool numpy = names == TypeNames::Numpy;
    switch (type) {
        case Col::String: return "str";
        case Col::Int64: return numpy ? "np.int64" : "int64";
        case Col::Float64: return numpy ? "np.float64" : "float64";
        case Col::DateTime: return "datetime";
        case Col::Time: return "time";
        case Col::Bool: return "bool";
    }
    return "";
}

}  // namespace

std::string column_doc(const ColumnTable &columns, TypeNames names) {
    std::string doc = "    | 필드명 | 의미 | 타입 |\n"
                      "    |---|---|---|\n";
    for (const Column &column : columns) {
        if (!column.label) continue;
        doc.append("    | ").append(column.name).append(" | ").append(column.label);
        doc.append(" | ").append(type_text(column.type, names)).append(" |\n");
    }
    return doc;
}

}  // namespace tulvan
