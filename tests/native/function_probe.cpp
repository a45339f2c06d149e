// function_probe: a test-only module of the native function type. It declares
// a parameter of every type kind and every default kind, and bodies that build
// functions, fail on purpose and throw each kind of C++ exception, so that the
// tests reach every path of the type without a service behind it.

#include "tulvan_native/docs.hpp"
#include "tulvan_native/errors.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace tulvan;

namespace {

constexpr const char *PAIR[] = {"OPEN", "CLOSE"};

// Gives back what the parameters were bound to, in parameter order.
nb::object echo(Call &call) {
    const auto values = call.args<18>();
    nb::list bound;
    for (nb::handle value : values) bound.append(value);
    return nb::tuple(bound);
}

const Spec every_kind_spec{
    .name = "every_kind",
    .params =
        {
            {"anything", "Any"},
            {"text", "str", Type::Str},
            {"whole", "int", Type::Int},
            {"items", "list", Type::List},
            {"table", "dict", Type::Dict},
            {"exact", "float", Type::Float},
            {"real", "float", Type::Real},
            {"maybe", "Optional[int]", Type::Int, required, true},
            {"nothing", "Optional[str]", Type::Str, none_default},
            {"yes", "bool", Type::Any, true_default},
            {"no", "bool", Type::Any, false_default},
            {"count", "int", Type::Int, int_default(3)},
            {"ratio", "float", Type::Float, float_default(0.5)},
            {"label", "str", Type::Str, str_default("종가")},
            {"options", "Dict[str, int]", Type::Dict, empty_dict_default},
            {"columns", "List[str]", Type::List, str_list_default(PAIR)},
            {"extra", "List[str]", Type::List, empty_list_default},
            {"scale", "Optional[float]", Type::Real, float_default(1.0), true},
        },
    .returns = "tuple",
    .doc = "모든 종류의 인수를 받아 그대로 돌려주는 함수",
    .body = echo,
};

const Spec words_spec{
    .name = "words",
    .returns = "tuple",
    .body = [](Call &call) -> nb::object { return call.varargs(); },
    .varargs = "words",
    .varargs_annotation = "str",
};

// A new function object on each call, held by nothing else: `every_kind` as a
// helper defined inside this function.
const Spec make_inner_spec{
    .name = "make_inner",
    .body = [](Call &call) { return make_nested_function(call, every_kind_spec); },
};

// A new function whose globals are the given namespace.
const Spec with_globals_spec{
    .name = "with_globals",
    .params = {{"namespace", "dict", Type::Dict}},
    .body =
        [](Call &call) {
            auto [namespace_] = call.args<1>();
            return make_function(
                Py_TYPE(call.function().ptr()), every_kind_spec, nb::object(call.globals()["__name__"]), namespace_);
        },
};

// A parameter of every default kind, each line stating its default as param_doc writes it.
const Spec documented_spec = with_param_doc(
    {
        .name = "documented",
        .params =
            {
                {.name = "nothing",
                 .annotation = "Optional[str]",
                 .def = none_default,
                 .doc = "없음",
                 .doc_states_default = true},
                {.name = "yes", .annotation = "bool", .def = true_default, .doc = "참", .doc_states_default = true},
                {.name = "no", .annotation = "bool", .def = false_default, .doc = "거짓", .doc_states_default = true},
                {.name = "count",
                 .annotation = "int",
                 .def = int_default(-3),
                 .doc = "개수",
                 .doc_states_default = true},
                {.name = "ratio",
                 .annotation = "float",
                 .def = float_default(0.5),
                 .doc = "비율",
                 .doc_states_default = true},
                {.name = "whole",
                 .annotation = "float",
                 .def = float_default(2.0),
                 .doc = "배수",
                 .doc_states_default = true},
                {.name = "tiny",
                 .annotation = "float",
                 .def = float_default(0.000025),
                 .doc = "작은 수",
                 .doc_states_default = true},
                {.name = "label",
                 .annotation = "str",
                 .def = str_default("종가"),
                 .doc = "이름",
                 .doc_states_default = true},
                {.name = "options",
                 .annotation = "dict",
                 .def = empty_dict_default,
                 .doc = "선택",
                 .doc_states_default = true},
                {.name = "columns",
                 .annotation = "list[str]",
                 .def = str_list_default(PAIR),
                 .doc = "컬럼",
                 .doc_states_default = true},
                {.name = "extra",
                 .annotation = "list[str]",
                 .def = empty_list_default,
                 .doc = "더",
                 .doc_states_default = true},
                {.name = "unstated", .annotation = "int", .def = int_default(7), .doc = "밝히지 않음"},
            },
        .returns = "None",
        .body = [](Call &) -> nb::object { return nb::none(); },
    },
    "모든 종류의 디폴트를 밝히는 함수\n\n", "");

// Descriptions a function object cannot be made from.
const Spec bad_default_spec{
    .name = "bad_default", .params = {{"text", "str", Type::Str, str_default("\xff not UTF-8")}}, .body = echo};
const Spec required_after_default_spec{
    .name = "required_after_default",
    .params = {{"first", nullptr, Type::Any, none_default}, {"second"}},
    .body = echo,
};
const Spec varargs_with_params_spec{
    .name = "varargs_with_params", .params = {{"first"}}, .body = echo, .varargs = "rest"};
const Spec too_many_params_spec{
    .name = "too_many_params",
    .params = std::vector<Param>(Call::max_params + 1, Param{"p"}),
    .body = echo,
};

// A function made from it fails only when its documentation is read.
const Spec bad_doc_spec{.name = "bad_doc", .doc = "\xff not UTF-8", .body = echo};

// Makes a function from a faulty description, named by `kind`.
const Spec build_faulty_spec{
    .name = "build_faulty",
    .params = {{"kind", "str", Type::Str}},
    .body =
        [](Call &call) {
            auto [kind] = call.args<1>();
            const std::string_view name = nb::borrow<nb::str>(kind).c_str();
            for (const Spec *faulty : {&bad_default_spec,
                                       &required_after_default_spec,
                                       &varargs_with_params_spec,
                                       &too_many_params_spec,
                                       &bad_doc_spec})
                if (name == faulty->name) return make_nested_function(call, *faulty);
            raise(PyExc_ValueError, "no such description");
        },
};

// check_argument: `value` tested as the argument `name` of `function`.
const Spec check_spec{
    .name = "check",
    .params = {{"function"}, {"name", "str", Type::Str}, {"value"}},
    .body = [](Call &call) -> nb::object {
        auto [function, name, value] = call.args<3>();
        check_argument(function, nb::borrow<nb::str>(name).c_str(), value);
        return nb::none();
    },
};

// The exception of a library that knows no Python, and how the probe has it
// raised: as an ArithmeticError, where a standard exception would be a RuntimeError.
struct ProbeFault : std::exception {
    const char *what() const noexcept override { return "probe fault"; }
};

bool set_probe_fault() noexcept {
    try {
        throw;
    } catch (const ProbeFault &fault) {
        PyErr_SetString(PyExc_ArithmeticError, fault.what());
        return true;
    } catch (...) {
        return false;
    }
}

// Throws the C++ exception named by `kind`.
const Spec throw_cpp_spec{
    .name = "throw_cpp",
    .params = {{"kind", "str", Type::Str}},
    .body = [](Call &call) -> nb::object {
        auto [kind] = call.args<1>();
        const std::string_view name = nb::borrow<nb::str>(kind).c_str();
        if (name == "bad_alloc") throw std::bad_alloc();
        if (name == "cast_error") throw nb::cast_error();
        if (name == "stop_iteration") throw nb::stop_iteration("stop");
        if (name == "index_error") throw nb::index_error("index");
        if (name == "key_error") throw nb::key_error("key");
        if (name == "value_error") throw nb::value_error("value");
        if (name == "type_error") throw nb::type_error("type");
        if (name == "buffer_error") throw nb::buffer_error("buffer");
        if (name == "import_error") throw nb::import_error("import");
        if (name == "attribute_error") throw nb::attribute_error("attribute");
        if (name == "invalid_argument") throw std::invalid_argument("invalid");
        if (name == "out_of_range") throw std::out_of_range("range");
        if (name == "overflow_error") throw std::overflow_error("overflow");
        if (name == "runtime_error") throw std::runtime_error("runtime");
        if (name == "not_an_exception") throw 42;
        if (name == "probe_fault") throw ProbeFault();
        if (name == "python_error") raise(PyExc_LookupError, "python");
        // a body that names more arguments than it has
        auto [one, two] = call.args<2>();
        return nb::make_tuple(one, two);
    },
};

}  // namespace

NB_MODULE(function_probe, m) {
    Module module(m);
    add_error_translator(set_probe_fault);
    module.doc("A test-only module of the native function type.")
        .from("typing", {"Any", "Dict", "List", "Optional"})
        .def({&every_kind_spec,
              &documented_spec,
              &words_spec,
              &make_inner_spec,
              &with_globals_spec,
              &build_faulty_spec,
              &throw_cpp_spec,
              &check_spec});
}
