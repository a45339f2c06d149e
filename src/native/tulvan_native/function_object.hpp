// What a native function object holds, shared by the files of the function
// type: the binding of a call (binding.cpp) and the type's slots
// (function_type.cpp). Not for modules: they see the type through function.hpp.
#pragma once

#include "tulvan_native/function.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tulvan {

// The strs of the texts a function's body names (its globals, market names,
// library keywords), each made on first use and kept for the function's life.
// A text lies in static storage, so its address names it.
class StaticStrs {
public:
    StaticStrs() = default;
    StaticStrs(const StaticStrs &) = delete;
    StaticStrs &operator=(const StaticStrs &) = delete;
    ~StaticStrs() {
        for (const auto &[text, value] : entries_) Py_DECREF(value);
    }

    // Borrowed; null with a Python error set.
    PyObject *get(const char *text) {
        for (const auto &[known, value] : entries_)
            if (known == text) return value;
        PyObject *value = PyUnicode_InternFromString(text);
        if (value) entries_.emplace_back(text, value);
        return value;
    }

private:
    std::vector<std::pair<const char *, PyObject *>> entries_;
};

// The function type's name. The modules of a build share one type (see
// function_type()), told by its identity: is_native_function.
inline constexpr char FUNCTION_TYPE_NAME[] = "tulvan.native_function";

struct FunctionObject {
    PyObject_HEAD
    const Spec *spec;
    Py_ssize_t first_default;  // index of the first parameter with a default
    PyObject *names;           // tuple of the parameter names, interned as a call site's keywords are
    PyObject *defaults;        // tuple: the defaults of the trailing parameters
    PyObject *globals;
    PyObject *bound_at_load;   // what the module bound to its names as it loaded (a dict), or null
    PyObject *name;
    PyObject *qualname;
    PyObject *module;
    PyObject *doc;             // made on first access (decoding every text at load is a cost of import)
    PyObject *annotations;     // made on first access, then kept like a Python function's
    PyObject *type_params;     // null until set: ()
    PyObject *dict;            // the attributes a caller sets, made on first use
    PyObject *weakrefs;
    StaticStrs *static_strs;   // made on first use
    // Bit i stands for parameter i (a call holds at most 32): a Real one is
    // converted, a typed one tested, and None passes where it is accepted.
    std::uint32_t real_params;
    std::uint32_t typed_params;
    std::uint32_t none_accepted;
};

inline FunctionObject *as_function(PyObject *self) { return reinterpret_cast<FunctionObject *>(self); }

// Whether `object` is of the function type this build's modules share, by that
// type object's identity: another type may bear its name, not its layout.
bool is_native_function(nb::handle object);

// The str of a static text, made once per function (see StaticStrs).
inline PyObject *static_str_of(FunctionObject *function, const char *text) {
    if (!function->static_strs) function->static_strs = new StaticStrs;
    return function->static_strs->get(text);
}

inline PyTypeObject *exact_type(Type type) {
    switch (type) {
        case Type::Str: return &PyUnicode_Type;
        case Type::Int: return &PyLong_Type;
        case Type::List: return &PyList_Type;
        case Type::Dict: return &PyDict_Type;
        case Type::Float: return &PyFloat_Type;
        default: return nullptr;
    }
}

// None passes where the declaration is optional or the default is None.
inline bool accepts_none(const Param &param) { return param.optional || param.def.kind == Default::Kind::None; }

// Binds one call's arguments to the parameters; false with a Python error set
// when the call does not fit the signature.
struct Binder {
    static bool bind(FunctionObject *self, PyObject *args, PyObject *kwargs, Call &call);

private:
    static bool check_keywords(FunctionObject *self, PyObject *kwargs, Py_ssize_t given);
    static bool bind_varargs(const Spec &spec, PyObject *args, PyObject *kwargs, Call &call);
    static bool convert_and_test(const FunctionObject *self, Call &call);
};

}  // namespace tulvan
