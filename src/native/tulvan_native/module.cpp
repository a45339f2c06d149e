#include "tulvan_native/module.hpp"

#include <cstdlib>
#include <deque>
#include <utility>

namespace tulvan {

Module::Module(nb::module_ module) : module_(module), function_type_(function_type(module)) {
    if (std::getenv("TULVAN_RECORD_IMPORTS")) {
        imports_ = nb::list();
        module_.attr("__tulvan_imports__") = imports_;
    }
}

// Every function object holds its own reference to the type.
Module::~Module() { Py_DECREF(reinterpret_cast<PyObject *>(function_type_)); }

Module &Module::doc(const char *text) {
    module_.attr("__doc__") = nb::str(text);
    return *this;
}

void Module::record_import(const char *module, const char *name, const char *alias) {
    if (imports_.is_valid())
        nb::borrow<nb::list>(imports_).append(
            nb::make_tuple(module, name ? nb::object(nb::str(name)) : nb::none(), alias));
}

Module &Module::import(const char *module, const char *alias) {
    nb::object imported = nb::module_::import_(module);
    record_import(module, nullptr, alias ? alias : module);
    return set(alias ? alias : module, imported);
}

Module &Module::from(const char *module, std::initializer_list<const char *> names) {
    for (const char *name : names) from_as(module, name, name);
    return *this;
}

Module &Module::from_as(const char *module, const char *name, const char *alias) {
    // Like the import statement: load the module with the name in its from-list,
    // so that a submodule of that name is imported too.
    nb::object fromlist = nb::make_tuple(name);
    nb::object imported = nb::steal(PyImport_ImportModuleLevel(module, nullptr, nullptr, fromlist.ptr(), 0));
    if (!imported.is_valid()) throw nb::python_error();
    if (!nb::hasattr(imported, name)) {
        // the import statement's own text, word for word: callers match it
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
        throw nb::python_error();
    }
    record_import(module, name, alias);
    return set(alias, imported.attr(name));
}

Module &Module::set(const char *name, nb::handle value) {
    module_.attr(name) = value;
    bound_at_load_[name] = value;
    return *this;
}

Module &Module::all(std::initializer_list<const char *> names) {
    nb::list list;
    for (const char *name : names) list.append(nb::str(name));
    module_.attr("__all__") = list;
    return *this;
}

nb::object Module::function(const Spec &spec) const {
    return make_function(
        function_type_, spec, module_.attr("__name__"), module_.attr("__dict__"), nullptr, bound_at_load_);
}

Module &Module::def(std::initializer_list<const Spec *> specs) {
    for (const Spec *spec : specs) set(spec->name, function(*spec));
    return *this;
}

Module &Module::def(std::span<const Spec> specs) {
    for (const Spec &spec : specs) set(spec.name, function(spec));
    return *this;
}

Module &Module::def(Spec spec) {
    // Specs only: no Python object lives in static storage
    static std::deque<Spec> made_at_load;
    return def({&made_at_load.emplace_back(std::move(spec))});
}

nb::object Module::global(const char *name) const { return module_.attr(name); }

}  // namespace tulvan
