// The function type's slots: a call, the collector's, the attributes a Python
// function has, pickling; and the making of function objects from a Spec.

#include "tulvan_native/errors.hpp"
#include "tulvan_native/function_object.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tulvan {

namespace {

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
        set_python_error(function->spec->name);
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
    FunctionObject *function = as_function(self);
    if (!function->doc) {
        const std::string_view text = function->spec->doc;
        function->doc = text.empty() ? Py_NewRef(Py_None) : PyUnicode_FromStringAndSize(text.data(), text.size());
        if (!function->doc) return nullptr;
    }
    return Py_NewRef(function->doc);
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
            set_python_error(function->spec->name);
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
        set_python_error(function->spec->name);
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
    FUNCTION_TYPE_NAME,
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
    return object;
}

// Where the build's one function type is kept in the interpreter's state. The key names the build:
// a module of another build (a test module built elsewhere) keeps a type of its own.
constexpr char SHARED_TYPE_KEY[] = "tulvan.native_function." TULVAN_BUILD_MARK;

// The build's function type, borrowed; null when no module of the build has made it yet, or when the
// interpreter has no state to keep it in.
PyObject *shared_function_type(PyObject *state) {
    if (!state) return nullptr;
    nb::str key(SHARED_TYPE_KEY);
    PyObject *found = PyDict_GetItemWithError(state, key.ptr());
    if (!found && PyErr_Occurred()) throw nb::python_error();
    return found;
}

}  // namespace

// Making a type costs about as much as the rest of an indicator module's load, so the first module
// of a build to load makes it and keeps it in the interpreter's state, where the others find it.
PyTypeObject *function_type(nb::handle module) {
    PyObject *state = PyInterpreterState_GetDict(PyInterpreterState_Get());  // null: nothing to share
    if (PyObject *found = shared_function_type(state)) return reinterpret_cast<PyTypeObject *>(Py_NewRef(found));
    nb::object type = nb::steal(PyType_FromModuleAndSpec(module.ptr(), &function_type_spec, nullptr));
    if (!type.is_valid()) throw nb::python_error();
    if (state && PyDict_SetItemString(state, SHARED_TYPE_KEY, type.ptr()) < 0) throw nb::python_error();
    return reinterpret_cast<PyTypeObject *>(type.release().ptr());
}

bool is_native_function(nb::handle object) {
    PyObject *shared = shared_function_type(PyInterpreterState_GetDict(PyInterpreterState_Get()));
    return shared && reinterpret_cast<PyObject *>(Py_TYPE(object.ptr())) == shared;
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
