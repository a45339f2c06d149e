// tulvan.analysis.stock.backtest.dugem: a position table restated for a stock
// split or a share consolidation.
//
// A user applies these between two daily updates of a single-stock backtest
// and passes the rewritten position table to the next update. Neither touches
// the result table or the cash. The module has no __all__: a star import of it
// hands on both functions, `pd` and everything taken over from const.

#include "tulvan_backtest/lots.hpp"
#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_backtest_host/run_setup.hpp"
#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_native/module.hpp"

using namespace tulvan;
namespace host = backtest::host;

namespace {

const std::vector<Param> PARAMS{
    {"ratio", "int", Type::Int},
    {"df_position", "pd.DataFrame"},
};

const std::string SPLIT_DOC =
    "액면분할을 처리하는 함수\n"
    "\n"
    ":param int ratio: 분할비율\n"
    ":param pd.DataFrame df_position: 변환 전 포지션 정보 데이터프레임\n"
    ":return pd.DataFrame: 변환 후 포지션 정보 데이터프레임\n"
    "\n"
    "- 각 매수 건의 QTY 는 ratio 배, TRADE_PRICE 는 1/ratio 배 (소수점 이하 버림)\n"
    "- HIST_VALUE, FEE 는 그대로\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"158430\", 3, \"2023-09-05\", init_cash=100000)\n"
    ">>> df_position_new = tl.handle_stock_split(5, df_position)\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"158430\", 0, \"2023-09-06\", df_result,\n"
    "...                                                         df_position_new)\n";

// The position table's columns a split restates.
constexpr const char *QTY = host::position_column(&backtest::Lot::qty);
constexpr const char *TRADE_PRICE = host::position_column(&backtest::Lot::trade_price);

// A stock split by `ratio`: a full copy with QTY multiplied and TRADE_PRICE
// divided, both made whole as the table library's int cast does (truncating),
// but checked: a product past 64 bits raises instead of wrapping. Row labels
// and the other columns stay.
nb::object split_position(nb::handle df_position, std::int64_t ratio) {
    nb::object df = df_position.attr("copy")();
    nb::object qty = host::column_values(df_position, QTY);
    const char qty_kind = host::kind_of(host::numpy_values(qty));
    std::vector<std::int64_t> split_qty;
    if (qty_kind == 'i' || qty_kind == 'u' || qty_kind == 'b') {
        for (std::int64_t shares : host::whole_values(qty)) split_qty.push_back(backtest::mul(shares, ratio));
    } else {
        for (double shares : host::real_values(qty))
            split_qty.push_back(backtest::truncate(shares * static_cast<double>(ratio)));
    }
    std::vector<std::int64_t> split_price;
    for (double price : host::real_values(host::column_values(df_position, TRADE_PRICE)))
        split_price.push_back(backtest::truncate(price / static_cast<double>(ratio)));
    set_column(df, QTY, array_of<std::int64_t>(host::numpy(), split_qty, "int64"));
    set_column(df, TRADE_PRICE, array_of<std::int64_t>(host::numpy(), split_price, "int64"));
    return df;
}

// A ratio below 1 would turn the holding negative or divide by zero: refused before any work.
std::int64_t checked_ratio(nb::handle ratio) {
    const int below_one = PyObject_RichCompareBool(ratio.ptr(), nb::int_(1).ptr(), Py_LT);
    if (below_one < 0) throw nb::python_error();
    if (below_one) raise(PyExc_ValueError, format("ratio={} : 비율은 1 이상이어야 함", ratio));
    return host::exact_int(ratio);
}

nb::object split_body(Call &call) {
    auto [ratio, df_position] = call.args<2>();
    return split_position(df_position, checked_ratio(ratio));
}

const Spec handle_stock_split_spec{
    .name = "handle_stock_split",
    .params = PARAMS,
    .returns = "pd.DataFrame",
    .doc = SPLIT_DOC,
    .body = split_body,
};

const std::string MERGE_DOC =
    "액면병합을 처리하는 함수\n"
    "\n"
    ":param int ratio: 병합비율\n"
    ":param pd.DataFrame df_position: 변환 전 포지션 정보 데이터프레임\n"
    ":return tuple[pd.DataFrame, float]: 변환 후 포지션 정보 데이터프레임과\n"
    "    병합되지 못하고 남은 주식수를 병합비율로 나눈 값\n"
    "\n"
    "- 오래된 매수 건부터 주식수를 모아 ratio 주마다 새 주식 1주를 만듦\n"
    "- 새 매수 건의 날짜와 가격은 ratio 주를 채운 매수 건의 것 (가격은 ratio 배)\n"
    "- 남은 주식은 현금으로 정산하지 않음\n"
    "\n"
    "##### 예제 코드\n"
    "\n"
    ">>> import tulvan as tl\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"111870\", 30, \"2023-08-16\", init_cash=100000)\n"
    ">>> df_position_new, merge_remainder = tl.handle_stock_merge(15, df_position)\n"
    ">>> df_result, df_position = tl.backtest_update_stock_daily(\"111870\", 0, \"2023-08-17\", df_result,\n"
    "...                                                         df_position_new)\n";

nb::object merge_body(Call &call) {
    auto [ratio, df_position] = call.args<2>();
    const std::int64_t checked = checked_ratio(ratio);
    const backtest::Consolidation merged = backtest::consolidate(host::read_lots(df_position), checked);
    const host::TableTypes types = host::table_types_of(call.global("EMPTY_DF_POSITION"), host::POSITION_TABLE);
    nb::object df = host::write_position(merged.lots, host::read_lot_codes(df_position), nb::none(), types);
    return nb::make_tuple(df, merged.remainder);
}

const Spec handle_stock_merge_spec{
    .name = "handle_stock_merge",
    .params = PARAMS,
    .returns = "tuple[pd.DataFrame, float]",
    .doc = MERGE_DOC,
    .body = merge_body,
};

}  // namespace

NB_MODULE(dugem, m) {
    Module module(m);
    // the core's faults raise the host's errors in this module's functions
    host::translate_core_faults();
    module.import("pandas", "pd");
    host::star_import(module, "tulvan.analysis.stock.backtest.const");
    module.def({&handle_stock_split_spec, &handle_stock_merge_spec});
}
