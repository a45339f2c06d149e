// What a backtest tells its user: refused orders and the info lines of the log.
//
// A refused order is reported twice, as a warning of its category and as a
// warning line of the run's logger; these are the texts of both.
#pragma once

#include <cstdint>
#include <string>

namespace tulvan::backtest {

enum class Refusal : std::uint8_t {
    InvalidSymbol,           // a code outside the stock-code list
    NotAllowLoan,            // cash below zero without loans
    NotAllowShort,           // a sell larger than the holding
    UpperLimit,              // a buy on an upper-limit close
    LowerLimit,              // a sell on a lower-limit close
    DuplicatedSymbolInPort,  // a code ordered twice on one portfolio day
    NotTradingDay,           // an order dated a day its stock did not trade
};

// The warning category's class name, as tulvan.types defines it.
const char *category_name(Refusal refusal);

struct Report {
    Refusal refusal;
    std::string message;  // the warning's text
    std::string line;     // the logger's warning line
};

// "[2023-01-02] <Category> message": a refusal of one trading day.
Report dated_report(Refusal refusal, const std::string &symbol, std::int64_t day);
// "<Category> message": a refusal of a stock code itself.
Report undated_report(Refusal refusal, const std::string &symbol);

// The info lines are UTF-16: a run writes one a day, and the host makes its
// text of them straight from two-byte characters.
inline constexpr char16_t LIQUIDATION_LINE[] = u"정리 매매: 주문수량 무시하고 잔고 매도";
inline constexpr char16_t RECOMPUTE_LINE[] = u"재계산";

// The closing info line of one simulated day (`symbol` in UTF-8).
std::u16string closing_line(std::int64_t day, const std::string &symbol, std::int64_t prev_position, std::int64_t order,
                            std::int64_t qty, std::int64_t position);
// "종료일 수정: 2023-01-08 -> 2023-01-06"
std::u16string end_date_line(std::int64_t old_day, std::int64_t new_day);

}  // namespace tulvan::backtest
