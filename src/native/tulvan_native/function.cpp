#include "tulvan_native/function.hpp"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tulvan {

namespace {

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
    PyObject *doc;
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

FunctionObject *as_function(PyObject *self) { return reinterpret_cast<FunctionObject *>(self); }

// The str of a static text, made once per function (see StaticStrs).
PyObject *static_str_of(FunctionObject *function, const char *text) {
    if (!function->static_strs) function->static_strs = new StaticStrs;
    return function->static_strs->get(text);
}

PyTypeObject *exact_type(Type type) {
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
bool accepts_none(const Param &param) { return param.optional || param.def.kind == Default::Kind::None; }

nb::object make_default(const Default &def) {
    switch (def.kind) {
        case Default::Kind::None: return nb::none();
        case Default::Kind::True: return nb::bool_(true);
        case Default::Kind::False: return nb::bool_(false);
        case Default::Kind::Int: return nb::int_(def.int_value);
        case Default::Kind::Float: return nb::float_(def.float_value);
        case Default::Kind::Str: return nb::str(def.str_value);
        case Default::Kind::EmptyDict: return nb::dict();
        case Default::Kind::StrList: {
            nb::list items;
            for (std::size_t i = 0; i < def.str_count; ++i) items.append(nb::str(def.str_items[i]));
            return items;
        }
        case Default::Kind::Required: break;
    }
    throw std::logic_error("a required parameter has no default");
}

void raise_argument_count(const Spec &spec, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given) {
    const bool exact = min == max;
    const Py_ssize_t bound = given < min ? min : max;
    const char *how = exact ? "exactly" : (given < min ? "at least" : "at most");
    // CPython's own text for a function, word for word: callers match it
    PyErr_Format(PyExc_TypeError,
                 "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 spec.name,
                 how,
                 bound,
                 bound == 1 ? "" : "s",
                 given);
}

}  // namespace

// Binds one call's arguments to the parameters; false with a Python error set
// when the call does not fit the signature.
struct Binder {
    static bool bind(FunctionObject *self, PyObject *args, PyObject *kwargs, Call &call) {
        const Spec &spec = *self->spec;
        const Py_ssize_t given = PyTuple_GET_SIZE(args);
        if (spec.varargs) return bind_varargs(spec, args, kwargs, call);

        const auto count = static_cast<Py_ssize_t>(spec.params.size());
        if (given > count) {
            raise_argument_count(spec, self->first_default, count, given);
            return false;
        }
        for (Py_ssize_t i = 0; i < given; ++i) call.push(PyTuple_GET_ITEM(args, i));

        Py_ssize_t keywords_left = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
        for (Py_ssize_t i = given; i < count; ++i) {
            PyObject *value = nullptr;
            if (keywords_left > 0) {
                value = PyDict_GetItemWithError(kwargs, PyTuple_GET_ITEM(self->names, i));
                if (!value && PyErr_Occurred()) return false;
            }
            if (value) {
                --keywords_left;
                call.push(value);
            } else if (i < self->first_default) {
                raise_argument_count(spec, self->first_default, count, i);
                return false;
            } else {
                call.push(PyTuple_GET_ITEM(self->defaults, i - self->first_default));
            }
        }
        if (keywords_left > 0 && !check_keywords(self, kwargs, given)) return false;
        return convert_and_test(self, call);
    }

    // Every keyword must name a parameter that was not given by position. The texts here and in
    // bind_varargs are CPython's own for a function, word for word: callers match them.
    static bool check_keywords(FunctionObject *self, PyObject *kwargs, Py_ssize_t given) {
        const Spec &spec = *self->spec;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.name);
                return false;
            }
            Py_ssize_t index = -1;
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(self->names); ++i) {
                const int equal = PyUnicode_Compare(key, PyTuple_GET_ITEM(self->names, i));
                if (equal == -1 && PyErr_Occurred()) return false;
                if (equal == 0) {
                    index = i;
                    break;
                }
            }
            if (index < 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name, key);
                return false;
            }
            if (index < given) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", spec.name, key);
                return false;
            }
        }
        return true;
    }

    static bool bind_varargs(const Spec &spec, PyObject *args, PyObject *kwargs, Call &call) {
        if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
            Py_ssize_t pos = 0;
            PyObject *key, *value, *first = nullptr;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                if (!PyUnicode_Check(key)) {
                    PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.name);
                    return false;
                }
                if (!first) first = key;
            }
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name, first);
            return false;
        }
        call.varargs_ = nb::borrow(args);
        return true;
    }

    // Real parameters are converted first, then the exact types are tested, both in parameter order.
    static bool convert_and_test(const FunctionObject *self, Call &call) {
        for (std::uint32_t left = self->real_params; left; left &= left - 1) {
            const int i = std::countr_zero(left);
            PyObject *given = call.values_[i];
            if (given == Py_None && (self->none_accepted >> i & 1)) continue;
            const double value = PyFloat_AsDouble(given);
            if (value == -1.0 && PyErr_Occurred()) return false;
            PyObject *converted = PyFloat_FromDouble(value);
            if (!converted) return false;
            Py_SETREF(call.values_[i], converted);
        }
        for (std::uint32_t left = self->typed_params; left; left &= left - 1) {
            const int i = std::countr_zero(left);
            const Param &param = self->spec->params[i];
            PyTypeObject *expected = exact_type(param.type);
            PyObject *value = call.values_[i];
            if (Py_TYPE(value) == expected || (value == Py_None && (self->none_accepted >> i & 1))) continue;
            // the argument convention's text, kept word for word: callers match it
            PyErr_Format(PyExc_TypeError,
                         "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                         param.name,
                         expected->tp_name,
                         Py_TYPE(value)->tp_name);
            return false;
        }
        return true;
    }
};

nb::handle Call::arg(const char *name) const {
    const Spec &spec = *as_function(function_)->spec;
    for (std::size_t i = 0; i < spec.params.size(); ++i)
        if (std::strcmp(spec.params[i].name, name) == 0) return values_[i];
    throw std::logic_error(std::string("no parameter named ") + name);
}

nb::dict Call::globals() const { return nb::borrow<nb::dict>(as_function(function_)->globals); }

bool Call::is_package_own(const char *name, nb::handle globals) const {
    FunctionObject *function = as_function(function_);
    if (!function->bound_at_load) return false;
    PyObject *key = static_str_of(function, name);
    if (!key) throw nb::python_error();
    PyObject *now = PyDict_GetItemWithError(globals.is_valid() ? globals.ptr() : function->globals, key);
    if (!now && PyErr_Occurred()) throw nb::python_error();
    PyObject *then = PyDict_GetItemWithError(function->bound_at_load, key);
    if (!then && PyErr_Occurred()) throw nb::python_error();
    return now && now == then;
}

nb::object Call::global(const char *name, nb::handle globals) const {
    FunctionObject *function = as_function(function_);
    PyObject *key = static_str_of(function, name);
    if (!key) throw nb::python_error();
    PyObject *value = PyDict_GetItemWithError(globals.is_valid() ? globals.ptr() : function->globals, key);
    if (!value) {
        // Python's own text for an unbound global, word for word: callers match it
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw nb::python_error();
    }
    return nb::borrow(value);
}

nb::object Call::static_str(const char *utf8) const {
    PyObject *text = static_str_of(as_function(function_), utf8);
    if (!text) throw nb::python_error();
    return nb::borrow(text);
}

namespace {

// Called inside a catch block: sets the Python error that the C++ exception in
// flight stands for, as nanobind's own functions would.
void set_python_error(const Spec &spec) noexcept {
    try {
        throw;
    } catch (nb::python_error &error) {
        error.restore();
    } catch (const nb::builtin_exception &error) {
        PyObject *type = PyExc_RuntimeError;
        switch (error.type()) {
            case nb::exception_type::stop_iteration: type = PyExc_StopIteration; break;
            case nb::exception_type::index_error: type = PyExc_IndexError; break;
            case nb::exception_type::key_error: type = PyExc_KeyError; break;
            case nb::exception_type::value_error: type = PyExc_ValueError; break;
            case nb::exception_type::type_error: type = PyExc_TypeError; break;
            case nb::exception_type::buffer_error: type = PyExc_BufferError; break;
            case nb::exception_type::import_error: type = PyExc_ImportError; break;
            case nb::exception_type::attribute_error: type = PyExc_AttributeError; break;
            default: break;
        }
        PyErr_SetString(type, error.what());
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const nb::cast_error &) {
        PyErr_Format(PyExc_TypeError, "%s(): a value has an unexpected type", spec.name);
    } catch (const std::domain_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::invalid_argument &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::length_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::out_of_range &error) {
        PyErr_SetString(PyExc_IndexError, error.what());
    } catch (const std::range_error &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::overflow_error &error) {
        PyErr_SetString(PyExc_OverflowError, error.what());
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_Format(PyExc_SystemError, "%s(): an unknown C++ exception", spec.name);
    }
}

PyObject *function_call(PyObject *self, PyObject *args, PyObject *kwargs) {
    FunctionObject *function = as_function(self);
    // the collector may have cleared a function that a finalizer still calls
    if (!function->defaults || !function->globals) {
        PyErr_Format(
            PyExc_RuntimeError, "%s(): the function was cleared by the garbage collector", function->spec->name);
        return nullptr;
    }
    try {
        Call call(self);
        if (!Binder::bind(function, args, kwargs, call)) return nullptr;
        return function->spec->body(call).release().ptr();
    } catch (...) {
        set_python_error(*function->spec);
    }
    return nullptr;
}

int function_traverse(PyObject *self, visitproc visit, void *arg) {
    FunctionObject *function = as_function(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(function->names);
    Py_VISIT(function->defaults);
    Py_VISIT(function->globals);
    Py_VISIT(function->bound_at_load);
    Py_VISIT(function->name);
    Py_VISIT(function->qualname);
    Py_VISIT(function->module);
    Py_VISIT(function->doc);
    Py_VISIT(function->annotations);
    Py_VISIT(function->type_params);
    Py_VISIT(function->dict);
    return 0;
}

// Breaks cycles. The parameter names, __name__ and __qualname__ stay: they are
// strings, and a cycle through a str subclass runs through that object's own
// attributes, which it clears itself.
int function_clear(PyObject *self) {
    FunctionObject *function = as_function(self);
    Py_CLEAR(function->defaults);
    Py_CLEAR(function->globals);
    Py_CLEAR(function->bound_at_load);
    Py_CLEAR(function->module);
    Py_CLEAR(function->doc);
    Py_CLEAR(function->annotations);
    Py_CLEAR(function->type_params);
    Py_CLEAR(function->dict);
    return 0;
}

void function_dealloc(PyObject *self) {
    FunctionObject *function = as_function(self);
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (function->weakrefs) PyObject_ClearWeakRefs(self);
    function_clear(self);
    Py_CLEAR(function->names);
    Py_CLEAR(function->name);
    Py_CLEAR(function->qualname);
    delete function->static_strs;  // strs only: they hold no reference back
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject *function_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

// Module-level functions are never bound: reading one from a class gives the function itself.
PyObject *function_get(PyObject *self, PyObject *, PyObject *) { return Py_NewRef(self); }

// __module__ is the function's own, yet its type has one too (type(f).__module__
// is the type's module): a descriptor in the type would take the type's place,
// so the function answers for this one name itself. Any value goes, as for a
// Python function; deleting leaves None.
bool is_module_name(PyObject *name) {
    return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__module__") == 0;
}

PyObject *function_getattro(PyObject *self, PyObject *name) {
    if (!is_module_name(name)) return PyObject_GenericGetAttr(self, name);
    PyObject *module = as_function(self)->module;
    return Py_NewRef(module ? module : Py_None);
}

int function_setattro(PyObject *self, PyObject *name, PyObject *value) {
    if (!is_module_name(name)) return PyObject_GenericSetAttr(self, name, value);
    Py_XSETREF(as_function(self)->module, Py_NewRef(value ? value : Py_None));
    return 0;
}

// Pickled by reference, as a Python function is: the module and the qualified
// name. copy.copy and copy.deepcopy give the function itself for the same reason.
PyObject *function_reduce(PyObject *self, PyObject *) { return Py_NewRef(as_function(self)->qualname); }

// pydoc reads __doc__ past tp_getattro, so it stays a descriptor. Any value
// goes; deleting leaves None.
PyObject *get_doc(PyObject *self, void *) {
    PyObject *doc = as_function(self)->doc;
    return Py_NewRef(doc ? doc : Py_None);
}

int set_doc(PyObject *self, PyObject *value, void *) {
    Py_XSETREF(as_function(self)->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

PyObject *get_name(PyObject *self, void *) { return Py_NewRef(as_function(self)->name); }
PyObject *get_qualname(PyObject *self, void *) { return Py_NewRef(as_function(self)->qualname); }

// The texts of the setters are a Python function's own, word for word: callers match them.
int set_str_slot(PyObject *&slot, PyObject *value, const char *attribute) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", attribute);
        return -1;
    }
    Py_SETREF(slot, Py_NewRef(value));
    return 0;
}

int set_name(PyObject *self, PyObject *value, void *) {
    return set_str_slot(as_function(self)->name, value, "__name__");
}
int set_qualname(PyObject *self, PyObject *value, void *) {
    return set_str_slot(as_function(self)->qualname, value, "__qualname__");
}

PyObject *get_defaults(PyObject *self, void *) {
    PyObject *defaults = as_function(self)->defaults;
    return Py_NewRef(defaults && PyTuple_GET_SIZE(defaults) ? defaults : Py_None);
}

PyObject *get_kwdefaults(PyObject *, void *) { Py_RETURN_NONE; }

PyObject *get_annotations(PyObject *self, void *) {
    FunctionObject *function = as_function(self);
    if (!function->annotations) {
        try {
            const Spec &spec = *function->spec;
            nb::dict annotations;
            for (const Param &param : spec.params)
                if (param.annotation) annotations[param.name] = nb::str(param.annotation);
            if (spec.varargs && spec.varargs_annotation) annotations[spec.varargs] = nb::str(spec.varargs_annotation);
            if (spec.returns) annotations["return"] = nb::str(spec.returns);
            function->annotations = annotations.release().ptr();
        } catch (...) {
            set_python_error(*function->spec);
            return nullptr;
        }
    }
    return Py_NewRef(function->annotations);
}

// A dict, as for a Python function; deleting leaves an empty one.
int set_annotations(PyObject *self, PyObject *value, void *) {
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    PyObject *annotations = value ? Py_NewRef(value) : PyDict_New();
    if (!annotations) return -1;
    Py_XSETREF(as_function(self)->annotations, annotations);
    return 0;
}

PyObject *get_type_params(PyObject *self, void *) {
    PyObject *type_params = as_function(self)->type_params;
    return type_params ? Py_NewRef(type_params) : PyTuple_New(0);
}

int set_type_params(PyObject *self, PyObject *value, void *) {
    if (!value || !PyTuple_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__type_params__ must be set to a tuple");
        return -1;
    }
    Py_XSETREF(as_function(self)->type_params, Py_NewRef(value));
    return 0;
}

// inspect.signature() and help() read this. The annotations are the function's
// current ones. A function that update_wrapper made a wrapper (its __wrapped__
// set) has none of its own, so inspect follows __wrapped__ as for a Python function.
PyObject *get_signature(PyObject *self, void *) {
    FunctionObject *function = as_function(self);
    if (function->dict) {
        const int wrapped = PyDict_Contains(function->dict, nb::str("__wrapped__").ptr());
        if (wrapped < 0) return nullptr;
        if (wrapped) {
            PyErr_SetString(PyExc_AttributeError, "__signature__");
            return nullptr;
        }
    }
    try {
        const Spec &spec = *function->spec;
        nb::object annotations = nb::steal(get_annotations(self, nullptr));
        if (!annotations.is_valid()) throw nb::python_error();
        nb::object inspect = nb::module_::import_("inspect");
        nb::object parameter_type = inspect.attr("Parameter");
        nb::object signature_type = inspect.attr("Signature");
        nb::object empty = parameter_type.attr("empty");
        auto annotation = [&](const char *name) -> nb::object {
            PyObject *value = PyDict_GetItemString(annotations.ptr(), name);
            return value ? nb::borrow(value) : empty;
        };
        nb::list parameters;
        for (std::size_t i = 0; i < spec.params.size(); ++i) {
            const Param &param = spec.params[i];
            const auto index = static_cast<Py_ssize_t>(i);
            nb::object def = index >= function->first_default && function->defaults
                                 ? nb::borrow(PyTuple_GET_ITEM(function->defaults, index - function->first_default))
                                 : empty;
            parameters.append(parameter_type(param.name,
                                             parameter_type.attr("POSITIONAL_OR_KEYWORD"),
                                             nb::arg("default") = def,
                                             nb::arg("annotation") = annotation(param.name)));
        }
        if (spec.varargs)
            parameters.append(parameter_type(
                spec.varargs, parameter_type.attr("VAR_POSITIONAL"), nb::arg("annotation") = annotation(spec.varargs)));
        return signature_type(parameters, nb::arg("return_annotation") = annotation("return")).release().ptr();
    } catch (...) {
        set_python_error(*function->spec);
        return nullptr;
    }
}

PyMemberDef function_members[] = {
    {"__globals__", Py_T_OBJECT_EX, offsetof(FunctionObject, globals), Py_READONLY, nullptr},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, weakrefs), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__type_params__", get_type_params, set_type_params, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot function_slots[] = {
    {Py_tp_call, reinterpret_cast<void *>(function_call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(function_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(function_traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(function_clear)},
    {Py_tp_repr, reinterpret_cast<void *>(function_repr)},
    {Py_tp_descr_get, reinterpret_cast<void *>(function_get)},
    {Py_tp_getattro, reinterpret_cast<void *>(function_getattro)},
    {Py_tp_setattro, reinterpret_cast<void *>(function_setattro)},
    {Py_tp_members, function_members},
    {Py_tp_getset, function_getset},
    {Py_tp_methods, function_methods},
    {0, nullptr},
};

PyType_Spec function_type_spec = {
    "tulvan.native_function",
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

// Everything the function will hold is made before the object is, so a failure
// leaves nothing half-built; from tp_alloc on, nothing can fail.
nb::object build_function(PyTypeObject *type, const Spec &spec, nb::handle module_name, nb::handle globals,
                          nb::handle bound_at_load, nb::str qualname) {
    if (spec.params.size() > Call::max_params)
        throw std::logic_error(std::string(spec.name) + ": more parameters than a call holds");
    Py_ssize_t first_default = static_cast<Py_ssize_t>(spec.params.size());
    nb::list defaults;
    nb::list names;
    std::uint32_t real_params = 0, typed_params = 0, none_accepted = 0;
    for (std::size_t i = 0; i < spec.params.size(); ++i) {
        const Param &param = spec.params[i];
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (param.type == Type::Real) real_params |= bit;
        if (exact_type(param.type)) typed_params |= bit;
        if (accepts_none(param)) none_accepted |= bit;
        nb::object name = nb::steal(PyUnicode_InternFromString(param.name));
        if (!name.is_valid()) throw nb::python_error();
        names.append(name);
        if (param.def.kind == Default::Kind::Required) {
            if (!defaults.empty())
                throw std::logic_error(std::string(spec.name) + ": a required parameter follows a default");
            continue;
        }
        if (defaults.empty()) first_default = static_cast<Py_ssize_t>(i);
        defaults.append(make_default(param.def));
    }
    if (spec.varargs && !spec.params.empty()) throw std::logic_error(std::string(spec.name) + ": *args stands alone");

    nb::tuple names_tuple(names), defaults_tuple(defaults);
    nb::str name(spec.name);
    nb::object doc = spec.doc.empty() ? nb::none() : nb::object(nb::str(spec.doc.data(), spec.doc.size()));

    nb::object object = nb::steal(type->tp_alloc(type, 0));
    if (!object.is_valid()) throw nb::python_error();
    FunctionObject *function = as_function(object.ptr());
    function->spec = &spec;
    function->first_default = first_default;
    function->real_params = real_params;
    function->typed_params = typed_params;
    function->none_accepted = none_accepted;
    function->names = names_tuple.release().ptr();
    function->defaults = defaults_tuple.release().ptr();
    function->globals = nb::borrow(globals).release().ptr();
    function->bound_at_load = bound_at_load.is_valid() ? nb::borrow(bound_at_load).release().ptr() : nullptr;
    function->name = name.release().ptr();
    function->qualname = qualname.release().ptr();
    function->module = nb::borrow(module_name).release().ptr();
    function->doc = doc.release().ptr();
    return object;
}

}  // namespace

PyTypeObject *make_function_type(nb::handle module) {
    PyObject *type = PyType_FromModuleAndSpec(module.ptr(), &function_type_spec, nullptr);
    if (!type) throw nb::python_error();
    return reinterpret_cast<PyTypeObject *>(type);
}

nb::object make_function(PyTypeObject *type, const Spec &spec, nb::handle module_name, nb::handle globals,
                         const char *qualname, nb::handle bound_at_load) {
    return build_function(type, spec, module_name, globals, bound_at_load, nb::str(qualname ? qualname : spec.name));
}

nb::object make_nested_function(const Call &outer, const Spec &spec) {
    FunctionObject *function = as_function(outer.function().ptr());
    nb::object qualname = nb::steal(PyUnicode_FromFormat("%U.<locals>.%s", function->qualname, spec.name));
    if (!qualname.is_valid()) throw nb::python_error();
    return build_function(Py_TYPE(outer.function().ptr()),
                          spec,
                          function->module,
                          function->globals,
                          nb::handle(function->bound_at_load),
                          nb::borrow<nb::str>(qualname));
}

}  // namespace tulvan
