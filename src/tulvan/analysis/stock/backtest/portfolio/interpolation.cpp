// interpolate_df_result: one stock's result table brought to the portfolio's dates.

#include "portfolio.hpp"

#include "tulvan_backtest_host/carry.hpp"
#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_backtest_host/run_tables.hpp"
#include "tulvan_dates/dates.hpp"
#include "tulvan_native/messages.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tulvan::portfolio {

namespace {

const std::string INTERPOLATE_DOC =
    "종목 하나의 결과 데이터프레임에 포트폴리오의 모든 날짜의 행을 채우는 함수\n"
    "\n"
    "- 첫 날짜 이전의 날짜: 그 날 종가의 0 행 (편입 전)\n"
    "- 없는 날짜: 직전 행의 보유를 매매 없이 그 날 종가로 평가한 행\n"
    "    (거래정지로 종가가 없으면 직전 가격, 가격 조회에 실패하면 가격 0)\n"
    "\n"
    ":param pd.DataFrame df_result: 종목 하나의 결과 데이터프레임\n"
    ":param pd.DataFrame df_position: 그 종목의 포지션 데이터프레임\n"
    ":param list dates: 포트폴리오의 날짜 목록 (오름차순)\n"
    ":return pd.DataFrame: 모든 날짜의 행이 있는 새 결과 데이터프레임\n";

nb::object interpolate_body(Call &call) {
    auto [df_result, df_position, date_list] = call.args<3>();
    nb::object code = host::read_stock_code(df_result);
    // 20230102 would be read as nanoseconds since 1970, as in a table's column; a list holds each value as itself
    host::refuse_numbers_as_dates(host::numpy().attr("array")(date_list, "dtype"_a = "object"), "dates");
    const std::vector<std::int64_t> stamps =
        host::time_values(host::ModuleNames(call)(host::RunName::pd).attr("Series")(date_list));
    // as _date2dt refuses it
    if (std::find(stamps.begin(), stamps.end(), dates::NOT_A_TIME) != stamps.end())
        raise(PyExc_ValueError, messages::NAT_DATE);
    std::vector<Row> rows = host::read_rows(df_result);
    // the public carry has no use_notadj: it values at the adjusted close
    std::optional<backtest::Closes> closes;
    const bool changed = host::carry_rows(
        call,
        code,
        host::Close::Adjusted,
        rows,
        host::row_order(rows),
        stamps,
        stamps,
        [&] { return host::read_held_shares(df_position); },
        closes);
    if (!changed) return df_result.attr("reset_index")("drop"_a = true);
    return host::write_result(nb::none(), rows, code, host::table_types_of(df_result, host::RESULT_TABLE));
}

}  // namespace

const Spec interpolate_df_result_spec{
    .name = "interpolate_df_result",
    .params = {{"df_result", "pd.DataFrame"}, {"df_position", "pd.DataFrame"}, {"dates", "list", Type::List}},
    .returns = "pd.DataFrame",
    .doc = INTERPOLATE_DOC,
    .body = interpolate_body,
};

}  // namespace tulvan::portfolio
