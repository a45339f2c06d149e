#include "tulvan_native/indicator.hpp"

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/private_attributes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tulvan::ta {

namespace {

constexpr Param DF{"df", "pd.DataFrame"};
constexpr Param INPLACE{"inplace", "bool", Type::Any, false_default};

// What one call hands on, gathered from its arguments in signature order: the
// library's arguments as a vectorcall takes them (the input series and values,
// then the keywords' values, named in `keyword_names`) and the out columns.
struct Inputs {
    nb::list arguments;
    Py_ssize_t positional = 0;
    nb::object keyword_names;  // a tuple; null when nothing is passed by keyword
    std::array<nb::handle, 2> out_columns;
};

// Every input series is selected here, before the library is called, so a
// missing column fails with the table's key error and nothing else happens.
Inputs gather(const Call &call, const Indicator &row, nb::handle df) {
    Inputs inputs;
    std::size_t out_count = 0;
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        nb::handle value = call[i + 1];
        switch (row.args[i].role) {
            case Role::Series: inputs.arguments.append(nb::object(df[value])); break;
            case Role::SeriesList:
                for (nb::handle name : value) inputs.arguments.append(nb::object(df[name]));
                break;
            case Role::FirstSeries: {
                nb::list names = nb::borrow<nb::list>(value);
                if (names.size() > 0) inputs.arguments.append(nb::object(df[names[0]]));
                break;
            }
            case Role::Value: inputs.arguments.append(value); break;
            case Role::OutColumn: inputs.out_columns.at(out_count++) = value; break;
            case Role::Keyword:
            case Role::Kept: break;
        }
    }
    inputs.positional = static_cast<Py_ssize_t>(inputs.arguments.size());

    const auto keywords =
        std::count_if(row.args.begin(), row.args.end(), [](const Arg &arg) { return arg.role == Role::Keyword; }) +
        static_cast<Py_ssize_t>(row.fixed.size());
    if (keywords == 0) return inputs;
    inputs.keyword_names = nb::steal(PyTuple_New(keywords));
    if (!inputs.keyword_names.is_valid()) throw nb::python_error();
    Py_ssize_t named = 0;
    auto pass = [&](const char *name, nb::handle value) {
        inputs.arguments.append(value);
        PyTuple_SET_ITEM(inputs.keyword_names.ptr(), named++, call.static_str(name).release().ptr());
    };
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        const Arg &arg = row.args[i];
        if (arg.role == Role::Keyword) pass(arg.keyword ? arg.keyword : arg.param.name, call[i + 1]);
    }
    for (const FixedKeyword &fixed : row.fixed) pass(fixed.name, nb::bool_(fixed.value));
    return inputs;
}

nb::object steal_or_raise(PyObject *result) {
    if (!result) throw nb::python_error();
    return nb::steal(result);
}

// The library function of the indicator's name, looked up in the module's
// `ta` at each call.
nb::object call_library(const Call &call, const Indicator &row, const Inputs &inputs) {
    nb::object function = call.global("ta").attr(call.static_str(row.name));
    // the list's items lie in one array, the layout a vectorcall reads
    PyObject *const *arguments = PySequence_Fast_ITEMS(inputs.arguments.ptr());
    return steal_or_raise(
        PyObject_Vectorcall(function.ptr(), arguments, inputs.positional, inputs.keyword_names.ptr()));
}

// Exactly the class, not a subclass or a stand-in.
bool is_exactly(nb::handle value, const char *module, const char *name) {
    return imported_module(module).attr(name).is(value.type());
}

// concat keeps the table's row index when the result's is the same object, or
// one of the same type, dtype and names with the same labels: its union of
// equal indexes returns the first, so nothing is aligned.
bool same_rows(nb::handle index, nb::handle other) {
    if (index.is(other)) return true;
    return index.type().is(other.type()) && index.attr("dtype").equal(other.attr("dtype")) &&
           index.attr("names").equal(other.attr("names")) && is_true(index.attr("equals")(other));
}

// Whether inserting `result` as the last column of `copy`, the engine's own
// copy of the caller's `table`, builds exactly the table
// pd.concat([copy, result], axis=1) would; concat copies every column once more
// and costs several times the insert. That holds for pandas' own concat joining
// a plain Series with a text name to a plain DataFrame when concat has nothing
// to reconcile: the same rows; no attrs (concat drops them); duplicate labels
// allowed (concat's table allows them only if every part does); an unnamed
// object index of column labels, which concat's append rebuilds from the same
// labels as the insert does, unless pandas' string inference is on.
bool insert_is_concat(nb::handle concat, nb::handle table, nb::handle copy, nb::handle result) {
    if (copy.is(table) || !is_exactly(table, "pandas.core.frame", "DataFrame") ||
        !is_exactly(copy, "pandas.core.frame", "DataFrame") || !is_exactly(result, "pandas.core.series", "Series"))
        return false;
    if (!concat.is(imported_module("pandas.core.reshape.concat").attr("concat"))) return false;
    if (!PyUnicode_CheckExact(result.attr("name").ptr())) return false;
    if (is_true(copy.attr("attrs")) || !is_true(copy.attr("flags").attr("allows_duplicate_labels"))) return false;
    nb::object columns = copy.attr("columns");
    if (!is_exactly(columns, "pandas.core.indexes.base", "Index") || !columns.attr("name").is_none()) return false;
    const nb::handle object_type(reinterpret_cast<PyObject *>(&PyBaseObject_Type));
    if (!columns.attr("dtype").equal(object_type)) return false;
    if (is_true(imported_module("pandas").attr("get_option")("future.infer_string"))) return false;
    return same_rows(copy.attr("index"), result.attr("index"));
}

// pd.concat([df, result], axis=1), with pd read now; `df` is the table worked
// on, the caller's `table` or the engine's copy of it.
nb::object join(const Call &call, nb::handle table, nb::handle df, nb::handle result) {
    nb::object concat = call.global("pd").attr("concat");
    if (insert_is_concat(concat, table, df, result)) {
        df.attr("insert")(
            nb::len(nb::object(df.attr("columns"))), result.attr("name"), result, nb::arg("allow_duplicates") = true);
        // The copy caches the series the library was given; concat's table starts without them.
        clear_item_cache(df);
        return nb::borrow(df);
    }
    nb::list frames;
    frames.append(df);
    frames.append(result);
    return concat(frames, nb::arg("axis") = 1);
}

// The out column, or, when it is None, the row's template filled with the arguments.
nb::object out_name(const Call &call, const Indicator &row, const Inputs &inputs) {
    nb::handle given = inputs.out_columns[0];
    if (!given.is_none()) return nb::borrow(given);
    nb::dict arguments;
    for (std::size_t i = 0; i < row.args.size(); ++i) arguments[call.static_str(row.args[i].param.name)] = call[i + 1];
    nb::object format = call.static_str(row.unnamed).attr("format");
    return steal_or_raise(PyObject_Call(format.ptr(), nb::tuple().ptr(), arguments.ptr()));
}

nb::object compare(nb::handle a, nb::handle b, int op) {
    return steal_or_raise(PyObject_RichCompare(a.ptr(), b.ptr(), op));
}

// a rises above b on a row: above now, at or below on the row before.
nb::object cross_up(Call &call) {
    auto [series_a, series_b] = call.args<2>();
    nb::object above = compare(series_a, series_b, Py_GT);
    nb::object was_not_above = compare(series_a.attr("shift")(1), series_b.attr("shift")(1), Py_LE);
    return above & was_not_above;
}

const Spec CROSS_UP{
    .name = "_cross_up",
    .params = {{"series_a"}, {"series_b"}},
    .body = cross_up,
};

// Up flags, then down flags as the up rule on the negated series. The up
// column is written before the negation, as the rule reads in Python.
nb::object cross(const Call &call, const Indicator &row, const Inputs &inputs, nb::handle df) {
    nb::object series_a = inputs.arguments[0];
    nb::object series_b = inputs.arguments[1];
    const bool level =
        std::any_of(row.args.begin(), row.args.end(), [](const Arg &arg) { return arg.role == Role::Value; });
    if (level) series_b = call.global("pd").attr("Series")(series_b, nb::arg("index") = series_a.attr("index"));
    nb::object rule = make_nested_function(call, CROSS_UP);
    set_column(df, inputs.out_columns[0], rule(series_a, series_b));
    nb::object minus_a = -series_a;
    nb::object minus_b = -series_b;
    set_column(df, inputs.out_columns[1], rule(minus_a, minus_b));
    return nb::borrow(df);
}

}  // namespace

namespace engine {

nb::object run(Call &call, const Indicator &row) {
    nb::object df = nb::borrow(call[0]);
    if (!is_true(call[row.args.size() + 1])) df = df.attr("copy")();
    const Inputs inputs = gather(call, row, df);
    switch (row.shape) {
        case Shape::Joined: return join(call, call[0], df, call_library(call, row, inputs));
        case Shape::Named: {
            nb::object result = call_library(call, row, inputs);
            set_column(df, result.attr("name"), result);
            return df;
        }
        case Shape::Out: {
            nb::object result = call_library(call, row, inputs);
            set_column(df, out_name(call, row, inputs), result);
            return df;
        }
        case Shape::Crossing: return cross(call, row, inputs, df);
    }
    throw std::logic_error("an indicator without a shape");
}

Spec spec(const Indicator &row, Body body) {
    // a call passes the keywords as names beside values, where one name twice is an error
    std::vector<std::string_view> keywords;
    for (const Arg &arg : row.args)
        if (arg.role == Role::Keyword) keywords.push_back(arg.keyword ? arg.keyword : arg.param.name);
    for (const FixedKeyword &fixed : row.fixed) keywords.push_back(fixed.name);
    std::sort(keywords.begin(), keywords.end());
    if (std::adjacent_find(keywords.begin(), keywords.end()) != keywords.end())
        throw std::logic_error(std::string(row.name) + ": one library keyword passed twice");
    std::vector<Param> params{DF};
    for (const Arg &arg : row.args) params.push_back(arg.param);
    params.push_back(INPLACE);
    return Spec{.name = row.name, .params = std::move(params), .returns = "pd.DataFrame", .doc = row.doc, .body = body};
}

void define(nb::module_ module, const Indicator &row, const Spec &spec) {
    const std::string doc = row.module_doc ? row.module_doc : std::string(row.name) + " 지표\n\n";
    Module body(module);
    body.doc(doc.c_str());
    if (row.exported) body.all({row.name});
    if (row.typing) body.from("typing", {row.typing});
    body.import("pandas", "pd");
    // The crossing rule is computed with pandas alone.
    if (row.shape != Shape::Crossing) body.import("pandas_ta_classic", "ta");
    body.def({&spec});
}

}  // namespace engine

}  // namespace tulvan::ta
