// The reply table: the JSON reply of an answer, as a table of its records.
//
// The body that read_answer left in response.content becomes the table either
// straight from a strict JSON reader's values, column by column, with no Python
// object per record, or the way the reply is read in general: requests' own
// JSON reader, the service's success and emptiness rules, pd.DataFrame of the
// records. The first road is taken only where both give the very same table,
// so which one was taken can never show.

#include "_core_.hpp"

#include "tulvan_native/arrays.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/messages.hpp"
#include "yyjson/yyjson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tulvan::data_core {

namespace {

using Document = std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)>;

std::string_view string_of(yyjson_val *value) { return {yyjson_get_str(value), yyjson_get_len(value)}; }

// One field of the records, over all of them: which kinds of value it holds.
struct Field {
    std::string_view key;
    bool null = false, integer = false, real = false, truth = false, text = false;

    // Adds the kind of one more value; false for a value that is not a plain
    // scalar as pandas holds it: a nested value, or an integer past int64
    // (pandas makes those uint64 or objects).
    // Raw marks a number past int64 or double, which Python reads otherwise.
    bool add_kind_of(yyjson_val *value) {
        switch (yyjson_get_type(value)) {
            case YYJSON_TYPE_NULL: null = true; return true;
            case YYJSON_TYPE_BOOL: truth = true; return true;
            case YYJSON_TYPE_STR: text = true; return true;
            case YYJSON_TYPE_NUM:
                if (yyjson_is_real(value))
                    real = true;
                else if (yyjson_is_sint(value) || yyjson_get_uint(value) <= INT64_MAX)
                    integer = true;
                else
                    return false;
                return true;
            default: return false;
        }
    }

    // The dtype of the column pd.DataFrame(records) makes of these kinds:
    // integers alone stay int64, numbers with a null become float64 (NaN), truth
    // values alone bool; texts, truth values with a null and nulls alone are objects.
    enum class Dtype { Int64, Float64, Bool, Object };
    Dtype dtype() const {
        if (text || (truth && null) || !(integer || real || truth)) return Dtype::Object;
        if (truth) return Dtype::Bool;
        return real || null ? Dtype::Float64 : Dtype::Int64;
    }

    // Texts, truth values and numbers mixed in one field make objects of several
    // kinds, left to pandas' own reading.
    bool mixed() const { return (integer || real) + truth + text > 1; }
};

// The records of a reply {"success": true, "results": [...]} whose other
// members are scalars that Python reads alike (nothing nested, no number past
// 64 bits). Of a repeated member the last counts, as in Python.
yyjson_val *successful_records(yyjson_val *root) {
    if (!yyjson_is_obj(root)) return nullptr;
    yyjson_val *success = nullptr, *results = nullptr;
    std::size_t index, count;
    yyjson_val *key, *value;
    yyjson_obj_foreach(root, index, count, key, value) {
        const std::string_view name = string_of(key);
        if (name == "results")
            results = value;
        else if (yyjson_is_ctn(value) || yyjson_is_raw(value))
            return nullptr;
        else if (name == "success")
            success = value;
    }
    if (!yyjson_is_true(success) || !yyjson_is_arr(results)) return nullptr;
    return results;
}

// The fields of regular records: at least one record, every record an object
// with the first one's keys in its order, every value a plain scalar, one kind
// of value per field besides null. Anything else: nothing. (A key that every
// record repeats makes a column per place; the last one is kept, as Python
// keeps the last value, in the first one's place.)
std::optional<std::vector<Field>> regular_fields(yyjson_val *records) {
    yyjson_val *first = yyjson_arr_get_first(records);
    if (!yyjson_is_obj(first) || yyjson_obj_size(first) == 0) return {};
    std::vector<Field> fields;
    std::size_t index, count;
    yyjson_val *key, *value;
    yyjson_obj_foreach(first, index, count, key, value) fields.push_back({string_of(key)});

    std::size_t row, rows;
    yyjson_val *record;
    yyjson_arr_foreach(records, row, rows, record) {
        if (!yyjson_is_obj(record) || yyjson_obj_size(record) != fields.size()) return {};
        yyjson_obj_foreach(record, index, count, key, value) {
            Field &field = fields[index];
            if (string_of(key) != field.key || !field.add_kind_of(value)) return {};
        }
    }
    if (std::ranges::any_of(fields, &Field::mixed)) return {};
    return fields;
}

// One column being filled, row by row, from the reader's values.
class ColumnBuilder {
public:
    ColumnBuilder(Field::Dtype dtype, nb::handle numpy, std::size_t rows) : dtype_(dtype) {
        const nb::object shape = nb::make_tuple(rows);
        switch (dtype) {
            case Field::Dtype::Int64: ints_ = keep(new_array<std::int64_t>(numpy, shape, "int64")); break;
            case Field::Dtype::Float64: reals_ = keep(new_array<double>(numpy, shape, "float64")); break;
            case Field::Dtype::Bool: truths_ = keep(new_array<bool>(numpy, shape, "bool")); break;
            case Field::Dtype::Object: values_ = nb::steal(PyList_New(static_cast<Py_ssize_t>(rows))); break;
        }
        if (!values_.is_valid()) throw nb::python_error();
    }

    void set(std::size_t row, yyjson_val *value) {
        switch (dtype_) {
            case Field::Dtype::Int64: ints_[row] = yyjson_get_sint(value); break;
            case Field::Dtype::Float64:
                reals_[row] = yyjson_is_null(value)   ? std::nan("")
                              : yyjson_is_real(value) ? yyjson_get_real(value)
                                                      : static_cast<double>(yyjson_get_sint(value));
                break;
            case Field::Dtype::Bool: truths_[row] = yyjson_get_bool(value); break;
            case Field::Dtype::Object: PyList_SET_ITEM(values_.ptr(), row, object_of(value).release().ptr()); break;
        }
    }

    // A numpy array; pandas reads one of objects as it reads the records' values.
    nb::object values(const Call &call) const {
        if (dtype_ != Field::Dtype::Object) return values_;
        return call.global("np").attr("array")(values_, nb::arg("dtype") = "object");
    }

private:
    // The column's values are the new array; its items are written here.
    template <typename T>
    T *keep(NewArray<T> made) {
        values_ = std::move(made.array);
        return made.items.data();
    }

    static nb::object object_of(yyjson_val *value) {
        if (yyjson_is_str(value)) return nb::str(yyjson_get_str(value), yyjson_get_len(value));
        if (yyjson_is_bool(value)) return nb::bool_(yyjson_get_bool(value));
        return nb::none();
    }

    Field::Dtype dtype_;
    nb::object values_;
    std::int64_t *ints_ = nullptr;
    double *reals_ = nullptr;
    bool *truths_ = nullptr;
};

nb::object build_table(const Call &call, yyjson_val *records, const std::vector<Field> &fields) {
    const std::size_t rows = yyjson_arr_size(records);
    nb::object numpy = imported_module("numpy");
    std::vector<ColumnBuilder> columns;
    columns.reserve(fields.size());
    for (const Field &field : fields) columns.emplace_back(field.dtype(), numpy, rows);

    std::size_t row, count, index, width;
    yyjson_val *record, *key, *value;
    yyjson_arr_foreach(records, row, count, record) {
        yyjson_obj_foreach(record, index, width, key, value) columns[index].set(row, value);
    }

    nb::dict table;
    for (std::size_t i = 0; i < fields.size(); ++i)
        table[nb::str(fields[i].key.data(), fields[i].key.size())] = columns[i].values(call);
    // the arrays are new and the table's alone: no copy
    return call.global("pd").attr("DataFrame")(table, nb::arg("copy") = false);
}

// requests decodes the body by the charset of its Content-Type, and without one
// by the first bytes, as UTF-8 for every body that the reader accepts.
bool decoded_as_utf8(nb::handle response) {
    nb::object encoding = nb::getattr(response, "encoding", nb::none());
    if (encoding.is_none()) return true;
    if (!nb::isinstance<nb::str>(encoding)) return false;
    nb::object name = encoding.attr("lower")();
    return name.equal(nb::str("utf-8")) || name.equal(nb::str("utf8")) || name.equal(nb::str("utf_8"));
}

// The table of a successful reply with regular records, read straight from the
// body; an invalid object for any other body.
nb::object table_from_body(const Call &call, nb::handle response) {
    nb::object content = nb::getattr(response, "content", nb::none());
    if (!nb::isinstance<nb::bytes>(content) || !decoded_as_utf8(response)) return {};
    nb::bytes body = nb::borrow<nb::bytes>(content);

    Document document(nullptr, yyjson_doc_free);
    yyjson_val *records = nullptr;
    std::optional<std::vector<Field>> fields;
    {
        nb::gil_scoped_release unlocked;  // the body is held above; nothing here touches Python
        // strict RFC 8259, as Python reads it; numbers past 64 bits come raw
        document.reset(yyjson_read_opts(
            const_cast<char *>(body.c_str()), body.size(), YYJSON_READ_BIGNUM_AS_RAW, nullptr, nullptr));
        if (document) records = successful_records(yyjson_doc_get_root(document.get()));
        if (records) fields = regular_fields(records);
    }
    if (!fields) return {};
    return build_table(call, records, *fields);
}

// The service reply by requests' own JSON reader: a body that is not JSON fails
// with its error, whatever the status.
nb::object service_reply(nb::handle response) { return response.attr("json")(); }

}  // namespace

nb::object reply_table(const Call &call, nb::handle response) {
    if (nb::object table = table_from_body(call, response); table.is_valid()) return table;

    nb::object reply = service_reply(response);
    if (!is_true(reply["success"])) {
        nb::str message_key("message");
        raise_general(contains(reply, message_key) ? nb::object(reply[message_key]) : nb::none());
    }
    nb::object table = call.global("pd").attr("DataFrame")(reply["results"]);
    if (is_true(table.attr("empty"))) raise(PyExc_ValueError, messages::NO_DATA);
    return table;
}

}  // namespace tulvan::data_core
