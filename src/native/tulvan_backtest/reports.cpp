/*
 * Builds the texts for refused orders and for the info lines of a run. A refusal is looked up in
 * one table of category and message, from which undated makes the message and the log line;
 * dated_report only puts the day in front of that line. The info lines are put together directly
 * in UTF-16 by small helpers that append to a caller's buffer, so no intermediate UTF-8 line has
 * to be converted.
 */
#include "tulvan_backtest/reports.hpp"

#include "tulvan_dates/dates.hpp"

#include <iterator>
#include <string_view>
#include <utility>

namespace tulvan::backtest {

namespace {

struct Catalogue {
    const char *category;
    const char *message;
    bool names_symbol;  // the message ends in ": " and the code follows
};

// The switch has no default and names each enumerator, so a compiler can warn when a new refusal
// lacks its entry. The return after it serves only a value outside the enumerators.
Catalogue entry(Refusal refusal) {
    switch (refusal) {
        case Refusal::InvalidSymbol: return {"TulvanInvalidSymbol", "존재하지 않는 주식 종목 단축코드: ", true};
        case Refusal::NotAllowLoan: return {"TulvanNotAllowLoan", "융자 금지 오류: 매매가능 현금 미보유", false};
        case Refusal::NotAllowShort:
            return {"TulvanNotAllowShort", "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼", false};
        case Refusal::UpperLimit: return {"TulvanUpperLimit", "상한가 주식 종목 단축코드: ", true};
        case Refusal::LowerLimit: return {"TulvanLowerLimit", "하한가 주식 종목 단축코드: ", true};
        case Refusal::DuplicatedSymbolInPort:
            return {"TulvanDuplicatedSymbolInPort", "중복된 주식 종목 단축코드: ", true};
        case Refusal::NotTradingDay:
            return {"TulvanNotTradingDay", "주문일에 거래되지 않은 주식 종목 단축코드: ", true};
    }
    return {"Warning", "", false};
}

Report undated(Refusal refusal, const std::string &symbol) {
    const Catalogue catalogue = entry(refusal);
    std::string message = catalogue.message;
    if (catalogue.names_symbol) message += symbol;
    // The line copies the message, so it must be built before the message is moved into the
    // report.
    std::string line = std::string("<") + catalogue.category + "> " + message;
    return {refusal, std::move(message), std::move(line)};
}

}  // namespace

const char *category_name(Refusal refusal) { return entry(refusal).category; }

Report undated_report(Refusal refusal, const std::string &symbol) { return undated(refusal, symbol); }

// Only the line gets the date; the message stays the same as in the undated report.
Report dated_report(Refusal refusal, const std::string &symbol, std::int64_t day) {
    Report report = undated(refusal, symbol);
    // appended, not "[" + ... : GCC 12 warns of a string prepended to a temporary (-Wrestrict, a false alarm)
    std::string line = "[";
    line += dates::iso_date(day);
    line += "] ";
    line += report.line;
    report.line = std::move(line);
    return report;
}

namespace {

// ASCII text widened.
void append_ascii(std::u16string &out, std::string_view text) { out.append(text.begin(), text.end()); }

// UTF-8 text (a stock code) as UTF-16, surrogate pairs past the two-byte characters.
void append_utf8(std::u16string &out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or
        // more would then widen to a huge value.
        const auto byte = [&](std::size_t at) { return static_cast<char32_t>(static_cast<unsigned char>(text[at])); };
        const char32_t first = byte(i);
        // The first byte alone gives the length, so the text is expected to be valid UTF-8. A
        // character cut off at the end of the text stops the loop and is left out.
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        if (i + length > text.size()) break;
        // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. Each further byte adds six bits, so EC A2 85 goes from 0x0C to 0x322 to 0xC885.
        char32_t point = length == 1 ? first : first & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (byte(i + k) & 0x3F);
        // A point past 0xFFFF needs two units: 0x1F600 less 0x10000 is 0xF600, which splits into
        // 0xD83D and 0xDE00.
        if (point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(point);
        }
        i += length;
    }
}

// format(value, "6,") appended to `out`: thousands separated by commas,
// right-aligned in six characters.
void append_quantity(std::u16string &out, std::int64_t value) {
    // the magnitude as unsigned, so that the smallest value has one too
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Room enough for the longest case: 19 digits, 6 commas and a minus sign take 26 characters.
    char16_t text[32];
    char16_t *start = text + std::size(text);
    int digits = 0;
    // Digits come out lowest first, so the text is filled from its end backwards. The body runs at
    // least once, which gives 0 its digit.
    do {
        if (digits > 0 && digits % 3 == 0) *--start = u',';
        *--start = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude > 0);
    if (value < 0) *--start = u'-';
    const auto length = static_cast<std::size_t>(text + std::size(text) - start);
    // Pads short text only: 1234 becomes "1,234" with one space before it, while -1234567 takes
    // ten characters and is written whole.
    if (length < 6) out.append(6 - length, u' ');
    out.append(start, length);
}

}  // namespace

// Written once per simulated day: appended piece by piece into one buffer.
std::u16string closing_line(std::int64_t day, const std::string &symbol, std::int64_t prev_position, std::int64_t order,
                            std::int64_t qty, std::int64_t position) {
    std::u16string line;
    line.reserve(96);
    line += u'[';
    append_ascii(line, dates::iso_date(day));
    line += u"] 종목: ";
    append_utf8(line, symbol);
    line += u", 주문전 보유수량: ";
    append_quantity(line, prev_position);
    line += u" 주문수량: ";
    append_quantity(line, order);
    line += u", 매매수량: ";
    append_quantity(line, qty);
    line += u", 주문후 보유수량: ";
    append_quantity(line, position);
    return line;
}

std::u16string end_date_line(std::int64_t old_day, std::int64_t new_day) {
    std::u16string line = u"종료일 수정: ";
    append_ascii(line, dates::iso_date(old_day));
    line += u" -> ";
    append_ascii(line, dates::iso_date(new_day));
    return line;
}

}  // namespace tulvan::backtest
