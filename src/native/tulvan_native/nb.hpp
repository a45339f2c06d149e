// nanobind as every source of the package names it: `nb`, with its literals
// ("dtype"_a), declared here once.
#pragma once

#include <nanobind/nanobind.h>

namespace tulvan {

namespace nb = nanobind;
using namespace nb::literals;

}  // namespace tulvan
