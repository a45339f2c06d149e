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

}  // namespace tulvan::messages
