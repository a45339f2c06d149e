// backtest_stats_stock_daily: the statistics of a result table, computed by the
// core over the columns' arrays and written as a series.

#include "refem.hpp"

#include "tulvan_backtest/stats.hpp"
#include "tulvan_backtest_host/columns.hpp"
#include "tulvan_backtest_host/run_columns.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tulvan::refem {

// A portfolio's summed table carries "TOTAL" as its stock code. Read by
// position: an empty table fails here with the host's IndexError.
bool is_total_table(nb::handle df_result) {
    nb::object first_symbol = df_result[host::CODE_COLUMN].attr("iloc")[nb::int_(0)];
    return nb::str(first_symbol).equal(nb::str("TOTAL"));
}

namespace {

// The position of the row that `column[label]` reads for an integer label:
// pandas looks the label up on a numeric index (a missing label raises its
// KeyError) and takes the label as a position on any other index.
std::size_t labelled_row(nb::handle index, std::size_t label) {
    const std::string kind = nb::cast<std::string>(index.attr("inferred_type"));
    if (kind != "integer" && kind != "mixed-integer" && kind != "floating" && kind != "complex") return label;
    nb::object row = index.attr("get_loc")(label);
    // a repeated label gives a slice or a mask: there is no single row to read
    if (!PyIndex_Check(row.ptr())) raise(PyExc_ValueError, format("df_result: 행 레이블 {} 중복", label));
    return nb::cast<std::size_t>(nb::int_(row));
}

template <typename Amount>
using ResultColumns = backtest::ResultColumns<Amount>;
using backtest::Row;

// The whole-number columns the statistics read (named by the Row member they
// hold), and the member each fills.
template <typename Amount>
constexpr std::pair<const char *, std::span<const Amount> ResultColumns<Amount>::*> AMOUNT_COLUMNS[] = {
    {host::result_column(&Row::price), &ResultColumns<Amount>::price},
    {host::result_column(&Row::cash), &ResultColumns<Amount>::cash},
    {host::result_column(&Row::cashflow), &ResultColumns<Amount>::cashflow},
    {host::result_column(&Row::total_value), &ResultColumns<Amount>::total_value},
    {host::result_column(&Row::profit), &ResultColumns<Amount>::profit},
    {host::result_column(&Row::fee), &ResultColumns<Amount>::fee},
    {host::result_column(&Row::trade_tax), &ResultColumns<Amount>::trade_tax},
    {host::result_column(&Row::slippage), &ResultColumns<Amount>::slippage},
    {host::result_column(&Row::qty), &ResultColumns<Amount>::qty},
    {host::result_column(&Row::real_profit), &ResultColumns<Amount>::real_profit},
    {host::result_column(&Row::highwatermark), &ResultColumns<Amount>::highwatermark},
};
constexpr std::size_t AMOUNT_COLUMN_COUNT = std::size(AMOUNT_COLUMNS<std::int64_t>);

// The numbers of one statistics call, in the value type the table allows,
// read as the runs read their tables.
template <typename Amount>
struct ColumnArrays {
    std::vector<std::vector<Amount>> arrays;  // own the memory the spans point into
    ResultColumns<Amount> columns;
};

template <typename Amount>
ColumnArrays<Amount> read_amounts(const std::array<nb::object, AMOUNT_COLUMN_COUNT> &values) {
    ColumnArrays<Amount> read;
    read.arrays.reserve(AMOUNT_COLUMN_COUNT);
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        const char *name = AMOUNT_COLUMNS<Amount>[i].first;
        if constexpr (std::is_same_v<Amount, double>)
            read.arrays.push_back(host::real_values(values[i]));
        else
            read.arrays.push_back(host::named_whole_values(values[i], "df_result", name));
        read.columns.*AMOUNT_COLUMNS<Amount>[i].second = read.arrays.back();
    }
    return read;
}

// The statistics, a figure past 64 bits raising OverflowError that names the
// columns it is computed from.
template <typename Amount>
backtest::Statistics<Amount> computed(const ResultColumns<Amount> &columns, backtest::LabelledRows rows,
                                      double days_in_year) {
    try {
        return backtest::compute_statistics(columns, rows, days_in_year);
    } catch (const backtest::ColumnsFault<Amount> &fault) {
        if (fault.fault != backtest::Fault::TooLarge) throw;
        std::string names;
        for (const auto &[name, member] : AMOUNT_COLUMNS<Amount>)
            if (std::find(fault.columns.begin(), fault.columns.end(), member) != fault.columns.end())
                names += (names.empty() ? "" : ", ") + std::string(name);
        raise(PyExc_OverflowError, format("df_result: {} 열로 계산한 값이 64비트 정수의 범위를 벗어남", names));
    }
}

// ---------------------------------------------------------------- statistics

template <typename Amount>
nb::object statistics_series(const Call &call, nb::handle df_result, bool total,
                             const std::array<nb::object, AMOUNT_COLUMN_COUNT> &values, backtest::LabelledRows rows,
                             double days_in_year) {
    const ColumnArrays<Amount> read = read_amounts<Amount>(values);
    const backtest::Statistics<Amount> s = computed(read.columns, rows, days_in_year);

    nb::object dates = df_result[host::result_column(&Row::date)];
    auto date_at = [&](std::size_t row) -> nb::object { return dates.attr("iloc")[nb::int_(row)]; };
    // the dates of the extremes: an empty text where there is none to name
    auto date_of = [&](std::optional<std::size_t> row) -> nb::object { return row ? date_at(*row) : nb::str(""); };
    // amounts as numpy scalars of the computation's type, as the table library's own sums and lookups give them
    nb::object amount_type = call.global("np").attr(std::is_same_v<Amount, double> ? "float64" : "int64");
    auto money = [&](Amount value) { return amount_type(value); };
    auto real = [](double value) { return nb::float_(value); };

    nb::object stats = call.global("OrderedDict")();
    auto put = [&](const char *key, nb::handle value) { stats[key] = value; };
    put("START_DATE", date_at(rows.first));
    put("END_DATE", date_at(rows.last));
    put("DAYS", nb::int_(s.days));
    put("START_PRICE", money(s.start_price));
    put("END_PRICE", money(s.end_price));
    put("BENCHMARK_RETURN", real(s.benchmark_return));
    put("INIT_CASH", money(s.init_cash));
    put("START_VALUE", money(s.start_value));
    put("END_VALUE", money(s.end_value));
    put("MAX_VALUE", money(s.max_value));
    put("MAX_VALUE_DATE", date_of(s.max_value_row));
    put("MIN_VALUE", money(s.min_value));
    put("MIN_VALUE_DATE", date_of(s.min_value_row));
    put("PROFIT", money(s.profit));
    put("TOTAL_RETURN", real(s.total_return));
    put("ANNUALIZED_RETURN", real(s.annualized_return));
    put("VOLATILITY", real(s.volatility));
    put("SHARPE_RATIO", real(s.sharpe_ratio));
    put("TOTAL_FEE", money(s.total_fee));
    put("TOTAL_TRADE_TAX", money(s.total_trade_tax));
    put("TOTAL_SLIPPAGE", money(s.total_slippage));
    put("TOTAL_COST", money(s.total_cost));
    // a portfolio's trades are its stocks': "TOTAL" has no trade statistics
    if (!total) {
        put("WINNING_TRADE_COUNT", nb::int_(s.winning_trade_count));
        put("LOSING_TRADE_COUNT", nb::int_(s.losing_trade_count));
        put("WIN_RATE", s.win_rate ? nb::object(real(*s.win_rate)) : nb::object(nb::int_(0)));
        put("WINNING_PL_SUM", money(s.winning_pl_sum));
        put("LOSING_PL_SUM", money(s.losing_pl_sum));
        put("WINNING_PL_AVG", real(s.winning_pl_avg));
        put("LOSING_PL_AVG", real(s.losing_pl_avg));
    }
    put("MAXDRAWDOWN", money(s.max_drawdown));
    put("MAXDRAWDOWN_DATE", date_of(s.max_drawdown_row));
    // dates, whole numbers, reals and texts side by side
    return call.global("pd").attr("Series")(stats, nb::arg("dtype") = "object");
}

nb::object backtest_stats_stock_daily(Call &call) {
    auto [df_result, days_in_year] = call.args<2>();
    const double days_per_year = PyLong_AsDouble(days_in_year.ptr());
    if (PyErr_Occurred()) throw nb::python_error();

    const bool total = is_total_table(df_result);
    const std::size_t n = nb::len(df_result);
    nb::object index = df_result.attr("index");
    const backtest::LabelledRows rows{labelled_row(index, 0), labelled_row(index, n - 1)};

    // Whole numbers as the engine writes them; reals only when some column
    // holds them (then every amount is computed, and reported, as a real). A
    // nullable column holding a missing value comes as objects: reals, the
    // missing value skipped.
    std::array<nb::object, AMOUNT_COLUMN_COUNT> values;
    bool whole_numbers = true;
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        values[i] = host::numpy_values(host::column_values(df_result, AMOUNT_COLUMNS<std::int64_t>[i].first));
        const char kind = host::kind_of(values[i]);
        whole_numbers = whole_numbers && (kind == 'i' || kind == 'u');
    }
    return whole_numbers ? statistics_series<std::int64_t>(call, df_result, total, values, rows, days_per_year)
                         : statistics_series<double>(call, df_result, total, values, rows, days_per_year);
}

const std::string BACKTEST_STATS_STOCK_DAILY_DOC =
    "백테스트 결과 데이터프레임의 통계를 계산하는 함수\n\n"
    "종목 하나의 결과(포트폴리오의 종목별 결과 포함) 또는 포트폴리오의 \"TOTAL\" 결과를 받는다.\n"
    "\"TOTAL\" 결과에는 매매 통계(WINNING_TRADE_COUNT ~ LOSING_PL_AVG)가 없다.\n"
    "계산할 수 없는 날짜는 빈 문자열, 비율은 nan 또는 inf 가 될 수 있다.\n\n"
    ":param pd.DataFrame df_result: 백테스트 결과 데이터프레임\n"
    ":param int days_in_year: 연환산에 쓰는 1년의 거래일 수. 디폴트는 252\n"
    ":return pd.Series: 통계. 키는 아래의 표 참조\n\n"
    "| 키 | 의미 |\n"
    "|---|---|\n"
    "| START_DATE | 시작일 |\n"
    "| END_DATE | 종료일 |\n"
    "| DAYS | 거래일 수 |\n"
    "| START_PRICE | 시작일 가격 |\n"
    "| END_PRICE | 종료일 가격 |\n"
    "| BENCHMARK_RETURN | 가격 수익률 (보유 전략) |\n"
    "| INIT_CASH | 초기 현금 |\n"
    "| START_VALUE | 시작 자산가치 |\n"
    "| END_VALUE | 종료 자산가치 |\n"
    "| MAX_VALUE | 최고 자산가치 |\n"
    "| MAX_VALUE_DATE | 최고 자산가치 날짜 |\n"
    "| MIN_VALUE | 최저 자산가치 |\n"
    "| MIN_VALUE_DATE | 최저 자산가치 날짜 |\n"
    "| PROFIT | 손익 |\n"
    "| TOTAL_RETURN | 수익률. 초기 현금이 0이면 하루 최대 현금 유출액 대비 |\n"
    "| ANNUALIZED_RETURN | 연환산 수익률 (단리) |\n"
    "| VOLATILITY | 연환산 변동성 (일간 자산가치 수익률의 표본 표준편차) |\n"
    "| SHARPE_RATIO | 샤프 비율 (무위험 수익률 0) |\n"
    "| TOTAL_FEE | 수수료 합계 |\n"
    "| TOTAL_TRADE_TAX | 거래세 합계 |\n"
    "| TOTAL_SLIPPAGE | 슬리피지 합계 |\n"
    "| TOTAL_COST | 거래비용 합계 |\n"
    "| WINNING_TRADE_COUNT | 이익 매도 횟수 |\n"
    "| LOSING_TRADE_COUNT | 손실(손익 0 포함) 매도 횟수 |\n"
    "| WIN_RATE | 승률. 매도가 없으면 0 |\n"
    "| WINNING_PL_SUM | 이익 매도 실현손익 합계 |\n"
    "| LOSING_PL_SUM | 손실 매도 실현손익 합계 |\n"
    "| WINNING_PL_AVG | 이익 매도 실현손익 평균 |\n"
    "| LOSING_PL_AVG | 손실 매도 실현손익 평균 |\n"
    "| MAXDRAWDOWN | 최대 낙폭 (음수 금액) |\n"
    "| MAXDRAWDOWN_DATE | 최대 낙폭 날짜 |\n";

}  // namespace

const Spec backtest_stats_stock_daily_spec{
    .name = "backtest_stats_stock_daily",
    .params = {{"df_result", "pd.DataFrame"}, {"days_in_year", "int", Type::Int, int_default(252)}},
    .returns = "pd.Series",
    .doc = BACKTEST_STATS_STOCK_DAILY_DOC,
    .body = backtest_stats_stock_daily,
};

}  // namespace tulvan::refem
