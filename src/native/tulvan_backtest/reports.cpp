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

std::string quantity_text(std::int64_t value) {
    const bool negative = value < 0;
    // the magnitude as unsigned, so that the smallest value has one too
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits;
    int count = 0;
    do {
        if (count > 0 && count % 3 == 0) digits.insert(digits.begin(), ',');
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++count;
    } while (magnitude > 0);
    if (negative) digits.insert(digits.begin(), '-');
    if (digits.size() < 6) digits.insert(digits.begin(), 6 - digits.size(), ' ');
    return digits;
}

std::string closing_line(std::int64_t day, const std::string &symbol, std::int64_t prev_position, std::int64_t order,
                         std::int64_t qty, std::int64_t position) {
    return "[" + iso_date(day) + "] 종목: " + symbol + ", 주문전 보유수량: " + quantity_text(prev_position) +
           " 주문수량: " + quantity_text(order) + ", 매매수량: " + quantity_text(qty) +
           ", 주문후 보유수량: " + quantity_text(position);
}

std::string end_date_line(std::int64_t old_day, std::int64_t new_day) {
    return "종료일 수정: " + iso_date(old_day) + " -> " + iso_date(new_day);
}

}  // namespace tulvan::backtest
