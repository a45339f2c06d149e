/*
 * Checked 64-bit arithmetic: a result that does not fit, or an operand with no valid answer,
 * throws a fault instead of giving a number. Negation and magnitude build on the checked
 * subtraction, and rounding up builds on the checked truncation, so they share its limits.
 */
#include "tulvan_backtest/numbers.hpp"

#include <cmath>

namespace tulvan::backtest {

// The host's own texts for these faults, word for word: callers match them.
const char *ArithmeticFault::what() const noexcept {
    switch (fault) {
        case Fault::NotANumber: return "cannot convert float NaN to integer";
        case Fault::Infinity: return "cannot convert float infinity to integer";
        case Fault::TooLarge: return "Python int too large to convert to C long";
        case Fault::IntegerDivision: return "integer division or modulo by zero";
        case Fault::Division: return "division by zero";
    }
    // Reached only when the fault holds a value outside the enumeration.
    return "arithmetic fault";
}

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    // The builtin returns true when the exact sum does not fit, without the undefined behavior of
    // a signed overflow.
    if (__builtin_add_overflow(a, b, &result)) throw ArithmeticFault(Fault::TooLarge);
    return result;
}

std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) throw ArithmeticFault(Fault::TooLarge);
    return result;
}

std::int64_t mul(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_mul_overflow(a, b, &result)) throw ArithmeticFault(Fault::TooLarge);
    return result;
}

// INT64_MIN has no positive counterpart in 64 bits, so negating it throws.
std::int64_t neg(std::int64_t a) { return sub(0, a); }

std::int64_t abs(std::int64_t a) { return a < 0 ? neg(a) : a; }

std::int64_t truncate(double x) {
    // NaN fails both range comparisons below, so without this test it would reach the cast.
    if (std::isnan(x)) throw ArithmeticFault(Fault::NotANumber);
    if (std::isinf(x)) throw ArithmeticFault(Fault::Infinity);
    // 2^63 is exact in a double; every double below it and at or above -2^63 fits.
    if (x >= 9223372036854775808.0 || x < -9223372036854775808.0) throw ArithmeticFault(Fault::TooLarge);
    return static_cast<std::int64_t>(x);
}

// Rounding can only yield a whole double, so the truncation then just checks the range; NaN and
// infinity pass on to raise their own faults.
std::int64_t ceiling(double x) { return truncate(std::isfinite(x) ? std::ceil(x) : x); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticFault(Fault::IntegerDivision);
    // This quotient would be 2^63, one past the range, and undefined in C++.
    if (a == INT64_MIN && b == -1) throw ArithmeticFault(Fault::TooLarge);
    std::int64_t quotient = a / b;
    // Truncation gives -3 for -7 / 2; an inexact quotient of mixed signs steps down to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
    return quotient;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticFault(Fault::IntegerDivision);
    // Every number divides by -1 evenly, and INT64_MIN % -1 is undefined in C++.
    if (b == -1) return 0;
    std::int64_t remainder = a % b;
    // Gives the remainder the sign of the divisor: -7 by 2 turns -1 into 1, and 7 by -2 turns 1
    // into -1.
    if (remainder != 0 && ((remainder < 0) != (b < 0))) remainder += b;
    return remainder;
}

double divide(std::int64_t a, std::int64_t b) {
    // Floating-point division would quietly give infinity or NaN here.
    if (b == 0) throw ArithmeticFault(Fault::Division);
    return static_cast<double>(a) / static_cast<double>(b);
}

}  // namespace tulvan::backtest
