// calc_df_result_total: the stock tables summed into "TOTAL".

#include "tulvan_backtest/total.hpp"

#include "portfolio.hpp"

#include "tulvan_backtest_host/portfolio_total.hpp"

#include <span>
#include <vector>

namespace tulvan::portfolio {

namespace {

// The "TOTAL" table of the stocks' rows (the call tested the initial cash: exactly an int).
nb::object total_table(const Call &call, std::span<const backtest::DatedRows> stocks, nb::handle init_cash) {
    std::vector<Row> total;
    // The stocks' rows carry no starting cash, so it is added once to the sum: with 1000 to start,
    // stocks at CASH -300 and 200 on a date give 900, and HIGHWATERMARK stays 1000 until
    // TOTAL_VALUE passes it.
    backtest::sum_total(total, backtest::dates_of(stocks), stocks, host::exact_int(init_cash));
    // With none as the table to extend, the rows make a new table; its column types come from
    // EMPTY_DF_RESULT, not from the stocks' tables.
    return host::write_result(
        nb::none(),
        total,
        nb::str(host::TOTAL),
        host::table_types_of(host::ModuleNames(call)(host::RunName::EMPTY_DF_RESULT), host::RESULT_TABLE));
}

const std::string TOTAL_DOC =
    "포트폴리오 종목들의 결과 데이터프레임을 날짜별로 합한 \"TOTAL\" 결과 데이터프레임을 만드는 함수\n"
    "\n"
    "- POSITION, FEE, TRADE_TAX, SLIPPAGE, CASHFLOW, CASH, HIST_VALUE, STOCK_VALUE, TOTAL_VALUE,\n"
    "    REAL_PROFIT, UNREAL_PROFIT, PROFIT 는 종목들의 합 (CASH, TOTAL_VALUE 에는 초기 현금을 더함)\n"
    "- HIGHWATERMARK 는 초기 현금부터의 TOTAL_VALUE 최댓값, DRAWDOWN 은 그 차이\n"
    "\n"
    ":param dict[str, pd.DataFrame] dict_df_result: 종목코드별 결과 데이터프레임 (\"TOTAL\" 은 무시)\n"
    ":param int init_cash: 포트폴리오의 초기 현금\n"
    ":return pd.DataFrame: \"TOTAL\" 결과 데이터프레임\n";

nb::object total_body(Call &call) {
    auto [dict_df_result, init_cash] = call.args<2>();
    std::vector<std::vector<Row>> stocks;
    // A "TOTAL" already in the dictionary would count every stock twice, so it is skipped; a
    // dictionary holding nothing else ends in the TypeError below, like an empty one.
    for (const auto &[key, table] : dict_items(dict_df_result))
        if (!host::is_total(key)) stocks.push_back(host::read_stock_rows(table, key));
    // the standard library's own text for summing nothing, word for word: callers match it
    if (stocks.empty()) raise(PyExc_TypeError, "reduce() of empty iterable with no initial value");
    std::vector<backtest::DatedRows> rows;
    for (const std::vector<Row> &stock : stocks) rows.push_back({stock, backtest::RowOrder::OwnOrder});
    return total_table(call, rows, init_cash);
}

}  // namespace

// The params stand in the order total_body unpacks them, so a change to one needs the same change
// in the other.
const Spec calc_df_result_total_spec{
    .name = "calc_df_result_total",
    .params = {{"dict_df_result", "dict[str, pd.DataFrame]", Type::Dict}, {"init_cash", "int", Type::Int}},
    .returns = "pd.DataFrame",
    .doc = TOTAL_DOC,
    .body = total_body,
};

}  // namespace tulvan::portfolio
