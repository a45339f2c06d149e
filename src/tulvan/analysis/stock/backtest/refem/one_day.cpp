// _backtest_update_stock_daily: one trading day of one stock at the close.

#include "refem.hpp"

#include "tulvan_backtest_host/host_dates.hpp"
#include "tulvan_backtest_host/host_events.hpp"
#include "tulvan_backtest_host/run_tables.hpp"

namespace tulvan::refem {

namespace {

// Carries a single stock through one trading day and hands back both tables as a pair. The body
// turns the two tables into a book of account and lots, lets the core step that book by one order,
// then writes the resulting row and the remaining lots out as tables. The spec at the end ties the
// body to its Python name, parameters and documentation. No state is kept between calls, so a
// caller carries a run forward by passing the returned tables back in.
const std::string ONE_DAY_DOC =
    "단일 주식의 하루 백테스트를 종가 기준으로 수행하는 내부 함수\n"
    "\n"
    "주문 1건을 체결하거나 거부하고, 결과 데이터프레임에 1행을 추가한 새 결과와\n"
    "포지션 데이터프레임을 반환한다. backtest_update_stock_daily 와 backtest_stock_daily 는 거래일마다\n"
    "이와 같은 하루 계산을 직접 한다.\n"
    "\n"
    ":return tuple[pd.DataFrame, pd.DataFrame]: 결과 데이터프레임, 포지션 데이터프레임\n";

nb::object one_day_body(Call &call) {
    // clang-format off: the arguments in their order
    auto [date_dt, symbol, order, price, df_result, df_position, init_cash, trade_close, allow_loan,
          broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger] = call.args<14>();
    // clang-format on
    const backtest::Costs costs =
        host::costs(broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick);
    // the tables come back in the column types they were given
    const host::TableTypes result_types = host::table_types_of(df_result, host::RESULT_TABLE);
    const host::TableTypes position_types = host::table_types_of(df_position, host::POSITION_TABLE);
    // Braced initialisers run left to right, so an error in reading df_result surfaces before
    // df_position is read.
    backtest::Book book{host::read_account(df_result), host::read_lots(df_position)};
    // Read apart from the lots because the book does not supply them to write_position below.
    const nb::object lot_codes = host::read_lot_codes(df_position);
    // the row is dated at midnight of the day, whatever time of day or zone date_dt carries
    const backtest::DayOrder day{dates::midnight(host::day_of_input(call, date_dt)),
                                 host::exact_int(order),
                                 host::exact_int(price),
                                 is_true(trade_close),
                                 is_true(allow_loan)};
    host::HostEvents events(call, logger);
    // Must run before the tables are written: the position table is built from the lots this step
    // leaves in book.
    const backtest::Row row =
        backtest::step_day(book, day, host::exact_int(init_cash), costs, host::code_text(symbol), events);
    // The single row goes in as a span of length 1.
    return nb::make_tuple(host::write_result(df_result, {&row, 1}, symbol, result_types),
                          host::write_position(book.lots, lot_codes, symbol, position_types));
}

}  // namespace

// The 14 entries must keep the order in which one_day_body unpacks them. ONE_DAY_DOC has to stay
// above, since globals in one source file are initialised in order of definition.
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
    .body = one_day_body,
};

}  // namespace tulvan::refem
