// Whole-number arithmetic of the backtests over 64 bits, checked.
//
// The tables hold 64-bit integers. Where an amount leaves that range, or a
// real that must become a whole number is NaN or infinite, the computation
// stops with the fault the host's own integer conversion reports, never with
// a wrapped or undefined number. The modules raise the host's error for it.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

namespace tulvan::backtest {

enum class Fault : std::uint8_t {
    NotANumber,         // int(nan): ValueError
    Infinity,           // int(inf): OverflowError
    TooLarge,           // a whole number past 64 bits: OverflowError
    IntegerDivision,    // a // 0 or a % 0: ZeroDivisionError
    Division,           // a / 0: ZeroDivisionError
};

struct ArithmeticFault : std::exception {
    explicit ArithmeticFault(Fault fault) : fault(fault) {}
    // The host's message for the fault.
    const char *what() const noexcept override;
    Fault fault;
};

std::int64_t add(std::int64_t a, std::int64_t b);
std::int64_t sub(std::int64_t a, std::int64_t b);
std::int64_t mul(std::int64_t a, std::int64_t b);
std::int64_t neg(std::int64_t a);
std::int64_t abs(std::int64_t a);

// Amounts of a table, whole or real (a table's columns that went through a
// not-a-number): whole ones added and subtracted checked, as above, reals as
// they are.
template <typename Amount>
Amount plus(Amount a, Amount b) {
    if constexpr (std::is_floating_point_v<Amount>)
        return a + b;
    else
        return add(a, b);
}

template <typename Amount>
Amount minus(Amount a, Amount b) {
    if constexpr (std::is_floating_point_v<Amount>)
        return a - b;
    else
        return sub(a, b);
}

// int(x): truncation toward zero.
std::int64_t truncate(double x);
// math.ceil(x).
std::int64_t ceiling(double x);

// The host's floor division and modulo (toward minus infinity).
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);
// a / b, true division.
double divide(std::int64_t a, std::int64_t b);

}  // namespace tulvan::backtest
