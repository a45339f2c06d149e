// The names of a module as the backtest host code reads them.
#pragma once

#include "tulvan_backtest_host/run_names.hpp"
#include "tulvan_native/function.hpp"

#include <utility>

namespace tulvan::backtest::host {

// The names a module holds that a run reads (run_names.hpp), looked up when
// used (so that a caller may replace them) as Call::global looks them up: the
// calling function's own module (a Call converts), or another module whose
// work the call does in its place (the single-stock module whose updates a
// portfolio run makes itself).
class ModuleNames {
public:
    ModuleNames(const Call &call) : call_(&call) {}

    // The names of the module whose globals these are, looked up the same way.
    ModuleNames of(nb::handle globals) const { return ModuleNames(*call_, nb::borrow(globals)); }

    nb::object operator()(RunName name) const { return call_->global(name_text(name), globals_); }

    // The call being run.
    const Call &call() const { return *call_; }

    // Whether `name` still holds what the module bound to it as it loaded (see Call::is_package_own).
    bool is_package_own(RunName name) const { return call_->is_package_own(name_text(name), globals_); }

    // What the calling function's own module bound to `name` as it loaded, whatever the name holds now
    // (see Call::package_own): a function whose argument tests a run makes where it does its work itself.
    nb::object package_own(RunName name) const { return call_->package_own(name_text(name)); }

private:
    ModuleNames(const Call &call, nb::object globals) : call_(&call), globals_(std::move(globals)) {}

    const Call *call_;    // the call being run: what it makes lives within it
    nb::object globals_;  // another module's (a dict); none for the call's own
};

}  // namespace tulvan::backtest::host
