// tulvan.analysis.stock.backtest.refem: the single-stock daily backtest, and
// the statistics and chart of any result table (one stock's, or the summed
// "TOTAL" table of a portfolio).

#include "tulvan_backtest/stats.hpp"
#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nb = nanobind;
using namespace tulvan;

namespace {

// ================================================================ statistics and chart
//
// The figures are computed by tulvan_backtest over the columns' arrays; this
// section reads a result table into those arrays, writes the statistics
// series, and draws the chart through plotly.

// ---------------------------------------------------------------- reading a result table

// A portfolio's summed table carries "TOTAL" as its stock code. Read by
// position: an empty table fails here with the host's IndexError.
bool is_total_table(nb::handle df_result) {
    nb::object first_symbol = df_result["SYMBOL"].attr("iloc")[nb::int_(0)];
    return nb::str(first_symbol).equal(nb::str("TOTAL"));
}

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

// The whole-number columns the statistics read, and the member each fills.
template <typename Amount>
const std::pair<const char *, std::span<const Amount> ResultColumns<Amount>::*> AMOUNT_COLUMNS[] = {
    {"PRICE", &ResultColumns<Amount>::price},
    {"CASH", &ResultColumns<Amount>::cash},
    {"CASHFLOW", &ResultColumns<Amount>::cashflow},
    {"TOTAL_VALUE", &ResultColumns<Amount>::total_value},
    {"PROFIT", &ResultColumns<Amount>::profit},
    {"FEE", &ResultColumns<Amount>::fee},
    {"TRADE_TAX", &ResultColumns<Amount>::trade_tax},
    {"SLIPPAGE", &ResultColumns<Amount>::slippage},
    {"QTY", &ResultColumns<Amount>::qty},
    {"REAL_PROFIT", &ResultColumns<Amount>::real_profit},
    {"HIGHWATERMARK", &ResultColumns<Amount>::highwatermark},
};
constexpr std::size_t AMOUNT_COLUMN_COUNT = std::size(AMOUNT_COLUMNS<std::int64_t>);

template <typename Amount>
using AmountArray = nb::ndarray<const Amount, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The numbers of one statistics call, in the value type the table allows.
template <typename Amount>
struct ColumnArrays {
    std::vector<AmountArray<Amount>> arrays;  // own the memory the spans point into
    ResultColumns<Amount> columns;
};

template <typename Amount>
ColumnArrays<Amount> read_amounts(const Call &call, const std::array<nb::object, AMOUNT_COLUMN_COUNT> &series) {
    nb::object np = call.global("np");
    ColumnArrays<Amount> read;
    read.arrays.reserve(AMOUNT_COLUMN_COUNT);
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        nb::object values = std::is_same_v<Amount, double>
                                ? series[i].attr("to_numpy")(nb::arg("dtype") = np.attr("float64"),
                                                             nb::arg("na_value") = np.attr("nan"))
                                : series[i].attr("to_numpy")(nb::arg("dtype") = np.attr("int64"));
        const auto &array = read.arrays.emplace_back(nb::cast<AmountArray<Amount>>(values));
        read.columns.*AMOUNT_COLUMNS<Amount>[i].second = std::span<const Amount>(array.data(), array.shape(0));
    }
    return read;
}

// ---------------------------------------------------------------- statistics

template <typename Amount>
nb::object statistics_series(const Call &call, nb::handle df_result, bool total,
                             const std::array<nb::object, AMOUNT_COLUMN_COUNT> &series, backtest::LabelledRows rows,
                             double days_in_year) {
    const ColumnArrays<Amount> read = read_amounts<Amount>(call, series);
    const backtest::Statistics<Amount> s = backtest::compute_statistics(read.columns, rows, days_in_year);

    nb::object dates = df_result["DATE"];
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
    // holds them (then every amount is computed, and reported, as a real).
    std::array<nb::object, AMOUNT_COLUMN_COUNT> series;
    bool whole_numbers = true;
    for (std::size_t i = 0; i < AMOUNT_COLUMN_COUNT; ++i) {
        series[i] = df_result[AMOUNT_COLUMNS<std::int64_t>[i].first];
        const std::string kind = nb::cast<std::string>(series[i].attr("dtype").attr("kind"));
        whole_numbers = whole_numbers && (kind == "i" || kind == "u");
    }
    return whole_numbers ? statistics_series<std::int64_t>(call, df_result, total, series, rows, days_per_year)
                         : statistics_series<double>(call, df_result, total, series, rows, days_per_year);
}

// ---------------------------------------------------------------- chart

const char *const BLACK = "#000000";
const char *const RED = "#DC143C";   // buys, gains, highs
const char *const BLUE = "#00008B";  // sells, losses, drawdowns

// Five panels for a stock, the last three of them for "TOTAL".
struct ChartShape {
    int rows;
    std::vector<double> row_heights;
    std::vector<const char *> titles;
    int stock_value_row, real_profit_row, total_value_row;
    const char *bottom_x_axis;  // every trace is moved to it: one hover line through all panels
};

const ChartShape STOCK_CHART{5, {0.2, 0.1, 0.2, 0.2, 0.3}, {"가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"},
                             3, 4, 5, "x5"};
const ChartShape TOTAL_CHART{3, {0.3, 0.3, 0.4}, {"잔고가치", "실현손익", "총자산가치"}, 1, 2, 3, "x3"};

// A dictionary of plotly properties.
nb::dict props(std::initializer_list<std::pair<const char *, nb::object>> items) {
    nb::dict dict;
    for (const auto &[key, value] : items) dict[key] = value;
    return dict;
}

template <typename... Items>
nb::list list_of(Items &&...items) {
    nb::list list;
    (list.append(nb::cast(std::forward<Items>(items))), ...);
    return list;
}

nb::dict white_outline() { return props({{"color", nb::cast("white")}, {"width", nb::cast(1)}}); }

nb::dict step_line(const char *color) { return props({{"shape", nb::cast("hv")}, {"color", nb::cast(color)}}); }

nb::dict layout_properties(bool total, nb::handle title, nb::handle height, nb::handle width) {
    nb::dict layout = props({
        {"title", props({{"text", nb::borrow(title)}, {"x", nb::cast(0.5)}, {"y", nb::cast(0.98)}})},
        {"height", nb::borrow(height)},
        {"width", nb::borrow(width)},
        {"margin", props({{"t", nb::cast(80)}, {"l", nb::cast(25)}, {"r", nb::cast(25)}, {"b", nb::cast(25)}})},
        {"showlegend", nb::cast(false)},
        {"hovermode", nb::cast("x unified")},
        {"uniformtext", props({{"minsize", nb::cast(12)}, {"mode", nb::cast("show")}})},
        {"xaxis", props({{"showticklabels", nb::cast(false)}})},
    });
    layout[total ? "xaxis3" : "xaxis5"] = props({{"showticklabels", nb::cast(true)},
                                                 {"tickformat", nb::cast("%Y-%m-%d")},
                                                 {"hoverformat", nb::cast("%Y-%m-%d")}});
    auto grouped = [] { return props({{"tickformat", nb::cast(",d")}}); };
    layout["yaxis"] = grouped();
    // the quantity panel of a stock: a tick at every whole share
    layout["yaxis2"] = total ? grouped() : props({{"dtick", nb::cast("L1")}});
    layout["yaxis3"] = grouped();
    if (!total) {
        layout["yaxis4"] = grouped();
        layout["yaxis5"] = grouped();
    }
    return layout;
}

// The buy (or sell) markers of the price panel, at the fill prices.
nb::object trade_markers(nb::handle go, nb::handle df, nb::handle rows, const char *name, const char *symbol,
                         const char *color) {
    nb::object trades = df.attr("loc")[rows];
    return go.attr("Scatter")(nb::arg("name") = name, nb::arg("x") = trades["DATE"],
                              nb::arg("y") = trades["TRADE_PRICE"], nb::arg("mode") = "markers",
                              nb::arg("marker") = props({{"symbol", nb::cast(symbol)},
                                                         {"color", nb::cast(color)},
                                                         {"size", nb::cast(12)},
                                                         {"line", white_outline()}}));
}

nb::object backtest_plot_stock_daily(Call &call) {
    auto [df_result, title_given, height, width] = call.args<4>();
    nb::object symbol = nb::str(df_result["SYMBOL"][nb::int_(0)]);
    nb::object dates = df_result["DATE"].attr("dt").attr("strftime")("%Y-%m-%d");
    nb::object title = nb::borrow(title_given);
    if (title.is_none())
        title = format("백테스트 결과: {}, {}~{}", symbol, dates.attr("iloc")[nb::int_(0)],
                       dates.attr("iloc")[nb::int_(-1)]);
    if (!height.is_none() && height <= nb::int_(0)) raise(PyExc_ValueError, "height: 양수가 아님");
    if (!width.is_none() && width <= nb::int_(0)) raise(PyExc_ValueError, "width: 양수가 아님");

    const bool total = is_total_table(df_result);
    const ChartShape &shape = total ? TOTAL_CHART : STOCK_CHART;
    nb::object go = call.global("go");
    nb::object fig = call.global("make_subplots")(
        nb::arg("rows") = shape.rows, nb::arg("cols") = 1, nb::arg("shared_xaxes") = true,
        nb::arg("vertical_spacing") = 0.05, nb::arg("row_heights") = shape.row_heights,
        nb::arg("subplot_titles") = shape.titles);
    fig.attr("update_layout")(go.attr("Layout")(layout_properties(total, title, height, width)));
    auto add = [&](nb::handle trace, int row) {
        fig.attr("add_trace")(trace, nb::arg("row") = row, nb::arg("col") = 1);
    };

    nb::object date = df_result["DATE"];
    if (!total) {
        nb::object qty = df_result["QTY"];
        add(go.attr("Scatter")(nb::arg("name") = "가격", nb::arg("x") = date, nb::arg("y") = df_result["PRICE"],
                               nb::arg("mode") = "lines", nb::arg("marker") = props({{"color", nb::cast(BLACK)}})),
            1);
        add(trade_markers(go, df_result, qty.attr("gt")(0), "매수", "triangle-up", RED), 1);
        add(trade_markers(go, df_result, qty.attr("lt")(0), "매도", "triangle-down", BLUE), 1);
        add(go.attr("Scatter")(nb::arg("name") = "잔고수량", nb::arg("x") = date, nb::arg("y") = df_result["POSITION"],
                               nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK),
                               nb::arg("fill") = "tozeroy", nb::arg("fillcolor") = "lightgray"),
            2);
    }
    // no line on the days nothing is held
    nb::object held_value = df_result["STOCK_VALUE"].attr("where")(df_result["POSITION"].attr("ne")(0));
    add(go.attr("Scatter")(nb::arg("name") = "잔고가치", nb::arg("x") = date, nb::arg("y") = held_value,
                           nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK)),
        shape.stock_value_row);

    // amounts in the host's "," format (1,234 and -1,234); no text on a bar of 0
    nb::object real_profit = df_result["REAL_PROFIT"];
    nb::object bar_texts = real_profit.attr("map")(nb::str("{:,}").attr("format")).attr("where")(
        real_profit.attr("ne")(0), "");
    nb::object bar_colors = call.global("np").attr("where")(real_profit.attr("gt")(0), RED, BLUE);
    add(go.attr("Bar")(nb::arg("name") = "실현손익", nb::arg("x") = date, nb::arg("y") = real_profit,
                       nb::arg("text") = bar_texts.attr("tolist")(), nb::arg("textposition") = "outside",
                       nb::arg("width") = 432000000,  // five days, in milliseconds of the date axis
                       nb::arg("marker") = props({{"color", bar_colors.attr("tolist")()}}),
                       nb::arg("cliponaxis") = false),
        shape.real_profit_row);

    add(go.attr("Scatter")(nb::arg("name") = "총자산가치", nb::arg("x") = date, nb::arg("y") = df_result["TOTAL_VALUE"],
                           nb::arg("mode") = "lines", nb::arg("line") = step_line(BLACK)),
        shape.total_value_row);
    nb::dict watermark_line = step_line(RED);
    watermark_line["dash"] = "dash";
    add(go.attr("Scatter")(nb::arg("name") = "최고자산가치", nb::arg("x") = date,
                           nb::arg("y") = df_result["HIGHWATERMARK"], nb::arg("mode") = "lines",
                           nb::arg("line") = watermark_line),
        shape.total_value_row);

    nb::object stats = call.global("backtest_stats_stock_daily")(df_result);
    nb::object profit = stats["PROFIT"];
    nb::object init_cash = stats["INIT_CASH"];
    // the final result as a bar from the initial cash to where the run ended;
    // a profit of exactly 0 is labelled a gain but drawn in the loss colour
    const bool gain = nb::int_(0) < profit;
    const bool no_loss = nb::int_(0) <= profit;
    add(go.attr("Bar")(nb::arg("name") = "최종손익", nb::arg("x") = list_of(stats["END_DATE"]),
                       nb::arg("y") = list_of(profit), nb::arg("base") = list_of(init_cash),
                       nb::arg("width") = 864000000,  // ten days
                       nb::arg("marker") = props({{"color", list_of(gain ? RED : BLUE)}}),
                       nb::arg("text") = list_of(
                           format(no_loss ? "최종수익: {:,}" : "최종손실: {:,}", profit)),
                       nb::arg("textposition") = "outside", nb::arg("cliponaxis") = false),
        shape.total_value_row);

    // the highest value, and the largest drawdown hung below it on its own date
    nb::object max_value = stats["MAX_VALUE"];
    nb::object max_drawdown = stats["MAXDRAWDOWN"];
    add(go.attr("Scatter")(
            nb::arg("name") = "", nb::arg("x") = list_of(stats["MAX_VALUE_DATE"], stats["MAXDRAWDOWN_DATE"]),
            nb::arg("y") = list_of(max_value, max_value + max_drawdown), nb::arg("mode") = "markers+text",
            nb::arg("marker") = props({{"symbol", list_of("triangle-up", "triangle-down")},
                                       {"color", list_of(RED, BLUE)},
                                       {"size", nb::cast(12)},
                                       {"line", white_outline()}}),
            nb::arg("text") = list_of(format("최고자산가치: {:,}", max_value), format("MDD: {:,}", max_drawdown)),
            nb::arg("textposition") = list_of("top center", "bottom center"), nb::arg("cliponaxis") = false),
        shape.total_value_row);

    fig.attr("update_traces")(nb::arg("xaxis") = shape.bottom_x_axis);
    return call.global("_modify_fig_config")(fig);
}

// ---------------------------------------------------------------- documentation and descriptions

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

const std::string BACKTEST_PLOT_STOCK_DAILY_DOC =
    "백테스트 결과 데이터프레임을 plotly 차트로 그리는 함수\n\n"
    "종목의 결과는 가격(매수·매도 표시), 잔고수량, 잔고가치, 실현손익, 총자산가치의 다섯 패널,\n"
    "포트폴리오의 \"TOTAL\" 결과는 잔고가치, 실현손익, 총자산가치의 세 패널로 그린다.\n"
    "총자산가치 패널에는 최고자산가치, 최종손익 막대, 최고자산가치와 최대 낙폭(MDD) 표시가 함께 있다.\n\n"
    ":param pd.DataFrame df_result: 백테스트 결과 데이터프레임\n"
    ":param str | None title: 차트 제목. 생략하면 \"백테스트 결과: 종목코드, 시작일~종료일\"\n"
    ":param int | None height: 차트 높이(픽셀, 양수). 디폴트는 800\n"
    ":param int | None width: 차트 너비(픽셀, 양수). 생략하면 plotly 기본값\n"
    ":return go.Figure: 차트\n\n"
    ">>> fig = tl.backtest_plot_stock_daily(df_result)\n"
    ">>> fig.write_html(\"backtest.html\")\n";

const Spec backtest_plot_stock_daily_spec{
    .name = "backtest_plot_stock_daily",
    .params = {{"df_result", "pd.DataFrame"},
               {"title", "Optional[str]", Type::Str, none_default},
               {"height", "Optional[int]", Type::Int, int_default(800), true},
               {"width", "Optional[int]", Type::Int, none_default}},
    .returns = "go.Figure",
    .doc = BACKTEST_PLOT_STOCK_DAILY_DOC,
    .body = backtest_plot_stock_daily,
};

const Spec backtest_stats_stock_daily_spec{
    .name = "backtest_stats_stock_daily",
    .params = {{"df_result", "pd.DataFrame"}, {"days_in_year", "int", Type::Int, int_default(252)}},
    .returns = "pd.Series",
    .doc = BACKTEST_STATS_STOCK_DAILY_DOC,
    .body = backtest_stats_stock_daily,
};

}  // namespace

NB_MODULE(refem, m) {
    Module module(m);
    module.doc("단일 종목 일별 백테스트, 백테스트 결과의 통계와 차트")
        .all({"backtest_plot_stock_daily", "backtest_stats_stock_daily"})
        .import("datetime", "dt")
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
        .from("plotly.subplots", {"make_subplots"})
        .import("urllib3");
    // as the package always has: no warnings from the HTTP library once the backtests load
    module.global("urllib3").attr("disable_warnings")();

    module.def({&backtest_plot_stock_daily_spec, &backtest_stats_stock_daily_spec});
}
