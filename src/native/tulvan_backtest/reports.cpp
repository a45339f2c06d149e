#include "tulvan_backtest/reports.hpp"

#include "tulvan_backtest/dates.hpp"

namespace tulvan::backtest {

namespace {

struct Catalogue {
    const char *category;
    const char *message;
    bool names_symbol;  // the message ends in ": " and the code follows
};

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
    }
    return {"Warning", "", false};
}

Report undated(Refusal refusal, const std::string &symbol) {
    const Catalogue catalogue = entry(refusal);
    std::string message = catalogue.message;
    if (catalogue.names_symbol) message += symbol;
    std::string line = std::string("<") + catalogue.category + "> " + message;
    return {refusal, std::move(message), std::move(line)};
}

}  // namespace

const char *category_name(Refusal refusal) { return entry(refusal).category; }

Report undated_report(Refusal refusal, const std::string &symbol) { return undated(refusal, symbol); }

Report dated_report(Refusal refusal, const std::string &symbol, std::int64_t day) {
    Report report = undated(refusal, symbol);
    report.line = "[" + iso_date(day) + "] " + report.line;
    return report;
}

namespace {

// format(value, "6,") appended to `out`: thousands separated by commas,
// right-aligned in six characters.
void append_quantity(std::string &out, std::int64_t value) {
    // the magnitude as unsigned, so that the smallest value has one too
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char text[32];
    char *start = text + sizeof text;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) *--start = ',';
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude > 0);
    if (value < 0) *--start = '-';
    const auto length = static_cast<std::size_t>(text + sizeof text - start);
    if (length < 6) out.append(6 - length, ' ');
    out.append(start, length);
}

}  // namespace

// Written once per simulated day: appended piece by piece into one buffer.
std::string closing_line(std::int64_t day, const std::string &symbol, std::int64_t prev_position, std::int64_t order,
                         std::int64_t qty, std::int64_t position) {
    std::string line;
    line.reserve(160);
    line += '[';
    line += iso_date(day);
    line += "] 종목: ";
    line += symbol;
    line += ", 주문전 보유수량: ";
    append_quantity(line, prev_position);
    line += " 주문수량: ";
    append_quantity(line, order);
    line += ", 매매수량: ";
    append_quantity(line, qty);
    line += ", 주문후 보유수량: ";
    append_quantity(line, position);
    return line;
}

std::string end_date_line(std::int64_t old_day, std::int64_t new_day) {
    return "종료일 수정: " + iso_date(old_day) + " -> " + iso_date(new_day);
}

}  // namespace tulvan::backtest
