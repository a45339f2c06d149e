// The result and position tables, described once: each column's name, its
// column type, the member of the core's Row or Lot that holds it, and the
// label the run functions' documentation lists. The column tables, the blocks
// of a table the writer builds, the readers, the statistics, the chart and the
// split all take their columns from here.
#pragma once

#include "tulvan_backtest/day.hpp"
#include "tulvan_backtest/lots.hpp"
#include "tulvan_native/table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tulvan::backtest::host {

using backtest::Lot;
using backtest::Row;

// The member of a core item (Row, Lot) behind a column, by its value type: a
// time stamp or a whole number, a real, a flag; none for the stock code, which
// the items leave to their table.
template <typename Item>
using ItemMember = std::variant<std::monostate, std::int64_t Item::*, double Item::*, bool Item::*>;

template <typename ItemType>
struct ItemColumn {
    using Item = ItemType;
    const char *name;
    Col type;
    ItemMember<Item> member;
    const char *label;
};

// The result table: one row per simulated trading day.
inline constexpr auto RESULT_COLUMNS = std::to_array<ItemColumn<Row>>({
    {"DATE", Col::DateTime, &Row::date, "날짜"},
    {"SYMBOL", Col::String, {}, "종목코드"},
    {"PRICE", Col::Int64, &Row::price, "가격 (종가)"},
    {"ORDER", Col::Int64, &Row::order, "주문수량"},
    {"QTY", Col::Int64, &Row::qty, "매매수량 (매수 +, 매도 -)"},
    {"TRADE_PRICE", Col::Int64, &Row::trade_price, "체결가격"},
    {"FEE", Col::Int64, &Row::fee, "수수료 (증권사 + 유관기관)"},
    {"TRADE_TAX", Col::Int64, &Row::trade_tax, "증권거래세"},
    {"SLIPPAGE", Col::Int64, &Row::slippage, "슬리피지 비용"},
    {"CASHFLOW", Col::Int64, &Row::cashflow, "현금흐름"},
    {"CASH", Col::Int64, &Row::cash, "현금"},
    {"POSITION", Col::Int64, &Row::position, "보유수량"},
    {"AVG_PRICE", Col::Float64, &Row::avg_price, "평균단가"},
    {"HIST_VALUE", Col::Int64, &Row::hist_value, "장부가치 (보유수량 x 평균단가)"},
    {"STOCK_VALUE", Col::Int64, &Row::stock_value, "평가가치 (보유수량 x 가격)"},
    {"TOTAL_VALUE", Col::Int64, &Row::total_value, "총자산가치 (현금 + 평가가치)"},
    {"REAL_PROFIT", Col::Int64, &Row::real_profit, "실현손익"},
    {"UNREAL_PROFIT", Col::Int64, &Row::unreal_profit, "미실현손익"},
    {"PROFIT", Col::Int64, &Row::profit, "누적손익"},
    {"HIGHWATERMARK", Col::Int64, &Row::highwatermark, "최고자산가치"},
    {"DRAWDOWN", Col::Int64, &Row::drawdown, "최고자산가치 대비 하락액"},
});

// The position table: the open buy lots, oldest first.
inline constexpr auto POSITION_COLUMNS = std::to_array<ItemColumn<Lot>>({
    {"DATE", Col::DateTime, &Lot::date, "매수일"},
    {"SYMBOL", Col::String, {}, "종목코드"},
    {"QTY", Col::Int64, &Lot::qty, "보유수량"},
    {"TRADE_PRICE", Col::Int64, &Lot::trade_price, "체결가격"},
    {"HIST_VALUE", Col::Int64, &Lot::hist_value, "장부가치 (보유수량 x 체결가격)"},
    {"FEE", Col::Int64, &Lot::fee, "보유수량에 해당하는 매수 수수료"},
    {"NOT_DELETE", Col::Bool, &Lot::live, "유효한 매수 건 여부"},
});

// Whether a column's type is the one its member's values are written in.
template <typename Item>
constexpr bool type_fits_member(const ItemColumn<Item> &column) {
    switch (column.type) {
        case Col::String: return std::holds_alternative<std::monostate>(column.member);
        case Col::DateTime:
        case Col::Int64: return std::holds_alternative<std::int64_t Item::*>(column.member);
        case Col::Float64: return std::holds_alternative<double Item::*>(column.member);
        case Col::Bool: return std::holds_alternative<bool Item::*>(column.member);
        default: return false;
    }
}

template <typename Item, std::size_t N>
consteval bool types_fit_members(const std::array<ItemColumn<Item>, N> &columns) {
    for (const auto &column : columns)
        if (!type_fits_member(column)) return false;
    return true;
}
static_assert(types_fit_members(RESULT_COLUMNS) && types_fit_members(POSITION_COLUMNS));

// The column table of a description, as the table helpers and column_doc take it.
template <typename Item, std::size_t N>
ColumnTable column_table(const std::array<ItemColumn<Item>, N> &columns) {
    ColumnTable table;
    for (const auto &column : columns) table.push_back({"", column.name, column.type, column.label});
    return table;
}

inline const ColumnTable RESULT_TABLE = column_table(RESULT_COLUMNS);
inline const ColumnTable POSITION_TABLE = column_table(POSITION_COLUMNS);

// The name of the column that holds `member`; a member no column holds does not compile.
template <typename Item, std::size_t N, typename Value>
consteval const char *column_holding(const std::array<ItemColumn<Item>, N> &columns, Value Item::*member) {
    for (const auto &column : columns)
        if (const auto *held = std::get_if<Value Item::*>(&column.member); held && *held == member) return column.name;
    throw "no column holds this member";
}

template <typename Value>
consteval const char *result_column(Value Row::*member) {
    return column_holding(RESULT_COLUMNS, member);
}

template <typename Value>
consteval const char *position_column(Value Lot::*member) {
    return column_holding(POSITION_COLUMNS, member);
}

template <typename Item, std::size_t N>
consteval std::size_t count_of(const std::array<ItemColumn<Item>, N> &columns, Col type) {
    std::size_t count = 0;
    for (const auto &column : columns) count += column.type == type;
    return count;
}

// The position of the one column of `type`; none or more than one does not compile.
template <typename Item, std::size_t N>
consteval std::size_t only_column(const std::array<ItemColumn<Item>, N> &columns, Col type) {
    if (count_of(columns, type) != 1) throw "not one column of this type";
    std::size_t position = 0;
    while (columns[position].type != type) ++position;
    return position;
}

// The stock code's column, the one the items leave to their table: the same in both tables.
inline constexpr const char *CODE_COLUMN = RESULT_COLUMNS[only_column(RESULT_COLUMNS, Col::String)].name;
static_assert(std::string_view(CODE_COLUMN) == POSITION_COLUMNS[only_column(POSITION_COLUMNS, Col::String)].name);

// How a table the writer builds lays the columns of `COLUMNS` into blocks, one
// per column type, and the members behind each: the time stamps (DATE), the
// texts (SYMBOL), the whole numbers in table order, and the table's one column
// of a fourth type (AVG_PRICE, NOT_DELETE).
template <const auto &COLUMNS>
struct Blocks {
    using Item = typename std::remove_cvref_t<decltype(COLUMNS)>::value_type::Item;

    static constexpr std::int64_t Item::*date =
        std::get<std::int64_t Item::*>(COLUMNS[only_column(COLUMNS, Col::DateTime)].member);

    // The whole-number columns' members, in table order.
    static constexpr auto numbers = [] {
        std::array<std::int64_t Item::*, count_of(COLUMNS, Col::Int64)> members{};
        std::size_t next = 0;
        for (const auto &column : COLUMNS)
            if (column.type == Col::Int64) members[next++] = std::get<std::int64_t Item::*>(column.member);
        return members;
    }();

    static_assert(count_of(COLUMNS, Col::DateTime) == 1 && count_of(COLUMNS, Col::String) == 1 &&
                      numbers.size() + 3 == COLUMNS.size(),
                  "a date, a stock code, whole numbers and one column of a fourth type");
    static constexpr const auto &last_column = *std::find_if(COLUMNS.begin(), COLUMNS.end(), [](const auto &column) {
        return column.type != Col::DateTime && column.type != Col::String && column.type != Col::Int64;
    });
    static constexpr Col last_type = last_column.type;
    static constexpr auto last = std::get<last_column.member.index()>(last_column.member);
};

using ResultBlocks = Blocks<RESULT_COLUMNS>;
using PositionBlocks = Blocks<POSITION_COLUMNS>;

}  // namespace tulvan::backtest::host
