#include "tulvan_native/docs.hpp"

#include "tulvan_native/markets.hpp"

#include <charconv>
#include <stdexcept>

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

// A default as a ":param" line states it: None, True, False and an int as Python
// writes them; a text, and each text of a list, in double quotes as it stands
// (Python's repr would use single quotes and escapes); a float as the shortest
// decimal that reads back as it, with no exponent (2.0 as "2", 2.5e-05 as
// "0.000025"); an empty dict as "{}".
std::string default_doc(const Default &value) {
    switch (value.kind) {
        case Default::Kind::Required: break;
        case Default::Kind::None: return "None";
        case Default::Kind::True: return "True";
        case Default::Kind::False: return "False";
        case Default::Kind::Int: return std::to_string(value.int_value);
        case Default::Kind::Float: {
            // shortest round trip, no exponent: a percentage reads as the number it is
            char text[400];  // the longest double written out in full fits
            const auto [end, error] =
                std::to_chars(text, text + sizeof text, value.float_value, std::chars_format::fixed);
            if (error != std::errc()) throw std::logic_error("a float default that cannot be written");
            return std::string(text, end);
        }
        case Default::Kind::Str: return std::string("\"") + value.str_value + "\"";
        case Default::Kind::EmptyDict: return "{}";
        case Default::Kind::StrList: {
            std::string items;
            for (std::size_t i = 0; i < value.str_count; ++i)
                items.append(i ? ", \"" : "\"").append(value.str_items[i]).append("\"");
            return "[" + items + "]";
        }
    }
    throw std::logic_error("a required parameter has no default");
}

}  // namespace

std::string column_doc(const ColumnTable &columns, TypeNames names) {
    std::string doc =
        "    | 필드명 | 의미 | 타입 |\n"
        "    |---|---|---|\n";
    for (const Column &column : columns) {
        if (!column.label) continue;
        doc.append("    | ").append(column.name).append(" | ").append(column.label);
        doc.append(" | ").append(type_text(column.type, names)).append(" |\n");
    }
    return doc;
}

std::string param_doc(std::span<const Param> params) {
    std::string doc;
    for (const Param &param : params) {
        const char *type = param.doc_type ? param.doc_type : param.annotation;
        if (!param.doc || !type) throw std::logic_error(std::string(param.name) + ": no documentation line");
        doc.append(":param ").append(type).append(" ");
        doc.append(param.name).append(": ").append(param.doc);
        if (param.doc_states_default) {
            if (param.def.kind == Default::Kind::Required)
                throw std::logic_error(std::string(param.name) + ": no default to state");
            doc.append(". 디폴트 ").append(default_doc(param.def));
        }
        doc.append("\n");
    }
    return doc;
}

Spec with_param_doc(Spec spec, std::string_view head, std::string_view tail) {
    spec.doc = std::string(head) + param_doc(spec.params) + std::string(tail);
    return spec;
}

std::string api_url_doc(std::initializer_list<std::string> paths) {
    std::string doc = "- API URL\n";
    for (const std::string &path : paths) doc.append("    - `").append(path).append("`\n");
    return doc;
}

std::string stock_api_url_doc(const char *service) {
    return api_url_doc({service_path(KOSPI_STOCKS, service), service_path(KOSDAQ_STOCKS, service)});
}

}  // namespace tulvan
