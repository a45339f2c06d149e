// The native function type shared by every extension module of the package.
//
// A function is described once as static C++ data (a Spec) and turned into a
// Python object when its module loads. Calling it binds the arguments by the
// package's argument convention (positional-or-keyword parameters, exact-type
// tests in parameter order, fixed error texts) and runs the C++ body with a
// Call, through which the body reads its arguments and the names its module
// imported. The object looks like a Python function to help(), inspect and
// typing.get_type_hints (its __globals__ are its module's), pickles by
// reference to its module and qualified name (so process pools take it), and
// takes attributes and weak references. A call allocates nothing of its own:
// the Call holds the arguments, and the texts a body names are made once.
#pragma once

#include "tulvan_native/nb.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tulvan {

// The exact type a parameter is tested for at the call.
enum class Type : std::uint8_t {
    Any,    // not tested
    Str,    // exactly str
    Int,    // exactly int (a bool is not an int)
    List,   // exactly list
    Dict,   // exactly dict
    Float,  // exactly float
    Real,   // any real number, converted to a float
};

// A parameter default, described without Python objects so that a Spec can be
// static data; the object is made when the function object is created.
struct Default {
    enum class Kind : std::uint8_t { Required, None, True, False, Int, Float, Str, EmptyDict, StrList };
    Kind kind = Kind::Required;
    long long int_value = 0;
    double float_value = 0.0;
    const char *str_value = nullptr;
    // StrList: the items of a list of texts (one list object per function, as
    // a Python default is; the body must only read it)
    const char *const *str_items = nullptr;
    std::size_t str_count = 0;
};

inline constexpr Default required{};
inline constexpr Default none_default{Default::Kind::None};
inline constexpr Default true_default{Default::Kind::True};
inline constexpr Default false_default{Default::Kind::False};
inline constexpr Default empty_dict_default{Default::Kind::EmptyDict};
constexpr Default str_default(const char *value) { return {Default::Kind::Str, 0, 0.0, value}; }
constexpr Default int_default(long long value) { return {Default::Kind::Int, value, 0.0, nullptr}; }
constexpr Default float_default(double value) { return {Default::Kind::Float, 0, value, nullptr}; }
template <std::size_t N>
constexpr Default str_list_default(const char *const (&items)[N]) {
    return {Default::Kind::StrList, 0, 0.0, nullptr, items, N};
}
inline constexpr Default empty_list_default{Default::Kind::StrList};

struct Param {
    const char *name;
    const char *annotation = nullptr;  // as declared, kept as text
    Type type = Type::Any;
    Default def = required;
    // None passes the type test too (declared Optional[...]). A None default
    // implies it.
    bool optional = false;
    // Its line of the documentation, after ":param <type> <name>: " (see param_doc),
    // and the type that line names where it is shorter than the annotation.
    const char *doc = nullptr;
    const char *doc_type = nullptr;
    // The line ends with ". 디폴트 <def>", written from `def`, so that it always
    // states the default the signature has (one read from const at load included).
    bool doc_states_default = false;
};

class Call;
using Body = nb::object (*)(Call &);

struct Spec {
    const char *name;
    std::vector<Param> params = {};
    const char *returns = nullptr;         // return annotation, as text
    std::string doc = {};                  // empty: no documentation (__doc__ is None)
    Body body = nullptr;
    const char *varargs = nullptr;         // name of a *args parameter (takes no keywords)
    const char *varargs_annotation = nullptr;
};

// What a body sees of one call: the bound arguments, in parameter order, and
// the globals of the module that defined the function. The arguments live in
// the Call itself (no allocation per call), hence the bound on parameters.
class Call {
public:
    static constexpr std::size_t max_params = 32;

    explicit Call(PyObject *function) : function_(function) {}
    ~Call() {
        for (std::size_t i = 0; i < size_; ++i) Py_DECREF(values_[i]);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    nb::handle operator[](std::size_t index) const { return values_[index]; }
    nb::handle arg(const char *name) const;
    // All arguments in parameter order, for a structured binding at the top of
    // a body: `auto [url, payload] = call.args<2>();`. A count that does not
    // match the declaration fails loudly instead of shifting the names.
    template <std::size_t N>
    std::array<nb::handle, N> args() const {
        if (N != size_) throw std::logic_error("a body names its parameters: the count does not match");
        std::array<nb::handle, N> bound;
        for (std::size_t i = 0; i < N; ++i) bound[i] = values_[i];
        return bound;
    }
    // The *args of a variadic function.
    nb::tuple varargs() const { return varargs_.is_valid() ? nb::borrow<nb::tuple>(varargs_) : nb::tuple(); }
    // A name of the module's globals (or of `globals`, another module's whose
    // work a body does in its place), looked up now, so a test can replace it.
    // The name is a text in static storage (see static_str()).
    nb::object global(const char *name, nb::handle globals = nb::handle()) const;
    nb::dict globals() const;
    // Whether `name` of `globals` (the module's own, when not given; another
    // module's whose work a body does in its place) still holds the very object
    // this function's module bound to that name as it loaded: the package's
    // own, not a stand-in a caller (a test) has put there since.
    bool is_package_own(const char *name, nb::handle globals = nb::handle()) const;
    // The object this function's module bound to `name` as it loaded (the
    // package's own, whatever the name holds now).
    nb::object package_own(const char *name) const;
    // The str of a text in static storage (a literal or a constant's), made on
    // the function's first use of it and kept by the function, so no call
    // decodes it again. The text's address names it: never pass a buffer that
    // changes or goes away.
    nb::object static_str(const char *utf8) const;
    // The function object being called (nested helpers are made from its type).
    nb::handle function() const { return function_; }
    // Its name as its Spec gives it, which the texts of its errors name.
    const char *name() const;

private:
    friend struct Binder;
    void push(PyObject *value) { values_[size_++] = Py_NewRef(value); }

    PyObject *function_;
    std::size_t size_ = 0;
    PyObject *values_[max_params];  // strong references, the first size_ of them
    nb::object varargs_;  // a tuple, for a variadic function only
};

// The argument convention's test of `value` as the argument `name` of
// `function` (a native function, of any module): the parameter's exact type,
// None passing where the parameter is optional. For a fast path that hands a
// value to that function's work without calling it. Only for a parameter the
// call tests (an exact type) or leaves as it is (Any).
bool fits_argument(nb::handle function, const char *name, nb::handle value);
// The same, raising the convention's type error where the value does not fit.
void check_argument(nb::handle function, const char *name, nb::handle value);

// Creates a function object from a Spec. `qualname` defaults to the name;
// `module` and `globals` are those of the defining module, `bound_at_load` the record
// of what that module bound to its names as it loaded (see Call::is_package_own).
nb::object make_function(PyTypeObject *type, const Spec &spec, nb::handle module_name, nb::handle globals,
                         const char *qualname = nullptr, nb::handle bound_at_load = nb::handle());

// The function type of every module of this build (a new reference); `module` is
// the one loading, which makes the type when it is the first.
PyTypeObject *function_type(nb::handle module);

// A nested helper defined inside `outer` (its qualified name says so).
nb::object make_nested_function(const Call &outer, const Spec &spec);

}  // namespace tulvan
