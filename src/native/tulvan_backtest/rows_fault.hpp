// Rows the host never hands the core: its readers and runs make none such, and
// the functions that take a caller's tables refuse them first. Met anyway, a
// computation stops with the module's own error (a ValueError of the text)
// rather than reading past its rows.
#pragma once

#include <exception>

namespace tulvan::backtest {

struct RowsFault : std::exception {
    // `message`: a text in static storage, in the words of the module's other errors.
    explicit RowsFault(const char *message) : message(message) {}
    const char *what() const noexcept override { return message; }
    const char *message;
};

}  // namespace tulvan::backtest
