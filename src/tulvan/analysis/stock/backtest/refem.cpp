// tulvan.analysis.stock.backtest.refem: the single-stock backtest engine.
//
// A run of one stock is carried in two tables the caller owns: the result
// table (one row per simulated trading day) and the position table (the open
// buy lots). The arithmetic of a day lives in the core (tulvan_backtest);
// the functions here read the tables once, let the core run the days, tell
// the host what happened (warnings, log lines) in order, and build each table
// once.

#include "frame.hpp"
#include "tables.hpp"

#include "tulvan_backtest/day.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

namespace nb = nanobind;
using namespace tulvan;

namespace {

// ================================================================ engine: one trading day

const std::string ONE_DAY_DOC =
    "단일 주식의 하루 백테스트를 종가 기준으로 수행하는 내부 함수\n"
    "\n"
    "주문 1건을 체결하거나 거부하고, 결과 데이터프레임에 1행을 추가한 새 결과와\n"
    "포지션 데이터프레임을 반환한다. backtest_update_stock_daily 가 거래일마다 호출한다.\n"
    "\n"
    ":return tuple[pd.DataFrame, pd.DataFrame]: 결과 데이터프레임, 포지션 데이터프레임\n";

nb::object one_day_body(Call &call) {
    auto [date_dt, symbol, order, price, df_result, df_position, init_cash, trade_close, allow_loan, broker_fee_percent,
          exchange_fee_percent, trade_tax_percent, slippage_tick, logger] = call.args<14>();
    const backtest::Costs costs = frame::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    // the tables come back in the column types they were given
    nb::object result_types = df_result.attr("dtypes"), position_types = df_position.attr("dtypes");
    backtest::Book book{tables::read_account(df_result), tables::read_lots(df_position)};
    const backtest::DayOrder day{frame::time_stamp(call, date_dt), tables::exact_int(order), tables::exact_int(price),
                                 is_true(trade_close), is_true(allow_loan)};
    frame::HostEvents events(call, logger);
    const backtest::Row row =
        backtest::step_day(book, day, tables::exact_int(init_cash), costs, frame::text(symbol), events);
    return nb::make_tuple(tables::write_result(df_result, {&row, 1}, symbol, result_types),
                          tables::write_position(book.lots, df_position, symbol, position_types));
}

const Spec _backtest_update_stock_daily_spec{
    .name = "_backtest_update_stock_daily",
    .params =
        {
            {"date_dt", "dt.date"},
            {"symbol", "str", Type::Str},
            {"order", "int", Type::Int},
            {"price", "int", Type::Int},
            {"df_result", "pd.DataFrame"},
            {"df_position", "pd.DataFrame"},
            {"init_cash", "int", Type::Int},
            {"trade_close", "bool"},
            {"allow_loan", "bool"},
            {"broker_fee_percent", "float", Type::Real},
            {"exchange_fee_percent", "float", Type::Real},
            {"trade_tax_percent", "float", Type::Real},
            {"slippage_tick", "int", Type::Int},
            {"logger", "logging.Logger"},
        },
    .returns = "tuple[pd.DataFrame, pd.DataFrame]",
    .doc = ONE_DAY_DOC,
    .body = frame::host_errors<one_day_body>,
};

}  // namespace

NB_MODULE(refem, m) {
    Module module(m);
    module.import("datetime", "dt")
        .import("inspect")
        .import("logging")
        .import("math")
        .import("warnings")
        .from("collections", {"OrderedDict"})
        .from("copy", {"copy"})
        .from("typing", {"Callable", "Optional", "Union", "cast"})
        .import("numpy", "np")
        .import("pandas", "pd")
        .import("plotly.graph_objects", "go")
        .from("tulvan._utils", {"_date2dt", "_get_stock_symbols", "_modify_fig_config"})
        .from("tulvan.data.stock.daily", {"daily_stock"})
        .from("tulvan.types", {"DATE_IN", "TulvanInvalidSymbol", "TulvanNotAllowLoan", "TulvanNotAllowShort",
                               "TulvanUpperLimit", "TulvanLowerLimit"})
        .from("tulvan.utils", {"ticksize"})
        .from("pandas.api.types", {"is_datetime64_ns_dtype", "is_integer_dtype", "is_string_dtype"})
        .from("plotly.subplots", {"make_subplots"});
    frame::star_import(module, "tulvan.analysis.stock.backtest.const");
    frame::star_import(module, "tulvan.analysis.stock.backtest.dugem");
    module.from("tulvan.analysis.stock.backtest.log", {"get_logger"})
        .from("tulvan.analysis.stock.backtest.utils", {"calc_init_cash_from_df_result"})
        .import("urllib3");
    // Every warning of the HTTP library is switched off for the process.
    module.global("urllib3").attr("disable_warnings")();

    module.def({&_backtest_update_stock_daily_spec});
}
