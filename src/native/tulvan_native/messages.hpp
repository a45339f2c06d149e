// Texts one part of the package raises and another recognises, kept in one
// place so that both read the same words. Callers match them as they stand:
// do not reword them.
#pragma once

#include <string_view>

namespace tulvan::messages {

// A query whose reply has no rows: its ValueError.
inline constexpr const char *NO_DATA = "데이터 없음";

// A stock code in neither market's list: its ValueError, a str.format
// template filled with the code.
inline constexpr std::string_view UNKNOWN_SYMBOL = "symbol=\"{}\" : 알 수 없는 종목코드입니다";

// Whether a text is UNKNOWN_SYMBOL filled with some code.
inline bool is_unknown_symbol(std::string_view text) {
    const std::size_t code = UNKNOWN_SYMBOL.find("{}");
    const std::string_view before = UNKNOWN_SYMBOL.substr(0, code), after = UNKNOWN_SYMBOL.substr(code + 2);
    return text.size() >= before.size() + after.size() && text.starts_with(before) && text.ends_with(after);
}

// An order without a quantity (None, the table library's NA, a NaN), in an
// order table or among a portfolio day's orders: its ValueError.
inline constexpr const char *MISSING_QUANTITY = "주문수량이 없는 주문이 존재";

// A single-stock update that finds no trading day after its result table's
// last row up to its date (a halt, to a portfolio day): its ValueError.
inline constexpr const char *NO_PRICE_ON_DAY = "해당 날짜의 주식 가격이 존재하지 않음";

// A date argument that reads as NaT: its ValueError, the words
// tulvan._utils._date2dt raises for it.
inline constexpr const char *NAT_DATE = "날짜를 해석할 수 없음: NaT";

// Python's own text of a failed type test, kept word for word: a PyErr_Format
// template filled with the expected type's name and the value's type name.
inline constexpr const char *EXPECTED_TYPE = "Expected %s, got %.200s";

}  // namespace tulvan::messages
