// Module set-up: the imports a module body makes, its constants, its
// functions and its __all__, in the order the body runs them.
//
// The type stubs are written from what a module holds once set up (its
// functions' descriptions, its __all__). Their annotations are texts naming
// the module's imports, so while the stub generator loads the modules (with
// TULVAN_RECORD_IMPORTS set in its environment) each module also lists its
// imports as __tulvan_imports__: (module, name or None, bound as).
#pragma once

#include "tulvan_native/function.hpp"

#include <initializer_list>
#include <span>

namespace tulvan {

class Module {
public:
    explicit Module(nb::module_ module);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    Module &doc(const char *text);
    // import module [as alias]
    Module &import(const char *module, const char *alias = nullptr);
    // from module import name, ...
    Module &from(const char *module, std::initializer_list<const char *> names);
    // from module import name as alias
    Module &from_as(const char *module, const char *name, const char *alias);
    // name = value
    Module &set(const char *name, nb::handle value);
    Module &all(std::initializer_list<const char *> names);
    // Creates the functions, in order, each bound under its name.
    Module &def(std::initializer_list<const Spec *> specs);
    // The same for a table of descriptions made at load (static storage: each
    // function keeps a pointer to its description).
    Module &def(std::span<const Spec> specs);
    // The function of a description made as the module loads, from values read
    // then; the description is kept for the process's life (the function points
    // to it), one for each time the module loads.
    Module &def(Spec spec);
    // Creates one function without binding it (to wrap it first).
    nb::object function(const Spec &spec) const;

    nb::object global(const char *name) const;

private:
    void record_import(const char *module, const char *name, const char *alias);

    nb::module_ module_;
    PyTypeObject *function_type_;
    nb::object imports_;  // a list while imports are recorded, else unset
    // every name the body binds, and to what: its functions keep it, to tell
    // the package's own objects from stand-ins put in their place later
    nb::dict bound_at_load_;
};

}  // namespace tulvan
