// C++ errors as the host's exceptions.
#pragma once

#include "tulvan_native/function.hpp"

namespace tulvan {

// Called inside a catch block: sets the Python error that the C++ exception in
// flight stands for, as nanobind's own functions would.
void set_python_error(const Spec &spec) noexcept;

}  // namespace tulvan
