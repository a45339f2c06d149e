// backtest_plot_stock_daily: the chart of a result table, drawn through plotly.

#include "refem.hpp"

#include "tulvan_backtest_host/run_columns.hpp"
#include "tulvan_backtest_host/values.hpp"

#include <nanobind/stl/vector.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tulvan::refem {

namespace {

using backtest::Row;
using host::result_column;

// Colours reach plotly as plain CSS strings. Both chart shapes share these three constants, so a
// change here shows in all the panels that use the colour.
const char *const BLACK = "#000000";
const char *const RED = "#DC143C";   // buys, gains, highs
const char *const BLUE = "#00008B";  // sells, losses, drawdowns

// Five panels for a stock, the last three of them for "TOTAL".
struct ChartShape {
    // Must equal the length of row_heights, since make_subplots rejects a different number of
    // heights. Entries run from the top panel down.
    int rows;
    // The heights are relative shares of the plot area, and in both charts below they add up to 1.
    // nanobind/stl/vector.h is what converts this vector and the titles to Python lists when they
    // are passed to make_subplots.
    std::vector<double> row_heights;
    std::vector<const char *> titles;
    // Row numbers count from 1, as add_trace expects. Only panels present in both shapes need a
    // field; the price and quantity panels exist for a stock alone, so their rows 1 and 2 are
    // written out where they are drawn.
    int stock_value_row, real_profit_row, total_value_row;
    const char *bottom_x_axis;  // every trace is moved to it: one hover line through all panels
};

const ChartShape STOCK_CHART{
    5, {0.2, 0.1, 0.2, 0.2, 0.3}, {"가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"}, 3, 4, 5, "x5"};
const ChartShape TOTAL_CHART{3, {0.3, 0.3, 0.4}, {"잔고가치", "실현손익", "총자산가치"}, 1, 2, 3, "x3"};

// A dictionary of plotly properties.
nb::dict props(std::initializer_list<std::pair<const char *, nb::object>> items) {
    nb::dict dict;
    // Keys go in one by one in the order given, so a repeated key would keep its last value.
    for (const auto &[key, value] : items) dict[key] = value;
    return dict;
}

// The list [items...]; host::list_of(x), by contrast, is list(x).
template <typename... Items>
nb::list list_with(Items &&...items) {
    // The comma fold below appends from left to right, so several lists built in the same argument
    // order stay aligned index by index. An argument that is itself a list becomes a single nested
    // element.
    nb::list list;
    (list.append(nb::cast(std::forward<Items>(items))), ...);
    return list;
}

nb::dict white_outline() { return props({{"color", nb::cast("white")}, {"width", nb::cast(1)}}); }

// With "hv" a value holds flat until the next date and then jumps. A position of 10 on one row and
// 0 on the next stays at 10 up to the second date and drops there, instead of sloping down between
// them.
nb::dict step_line(const char *color) { return props({{"shape", nb::cast("hv")}, {"color", nb::cast(color)}}); }

// A height or width of None goes through unchanged, which plotly takes as a property that is not
// set.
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
    // This has to be the same axis as the shape's bottom_x_axis: the layout key "xaxis5" is what a
    // trace calls "x5". The dates are labelled here, under the lowest panel.
    layout[total ? "xaxis3" : "xaxis5"] = props({{"showticklabels", nb::cast(true)},
                                                 {"tickformat", nb::cast("%Y-%m-%d")},
                                                 {"hoverformat", nb::cast("%Y-%m-%d")}});
    // The format ",d" groups thousands and shows no decimals, so 1234567 reads 1,234,567. The
    // lambda builds a new dictionary for each axis.
    auto grouped = [] { return props({{"tickformat", nb::cast(",d")}}); };
    layout["yaxis"] = grouped();
    // the quantity panel of a stock: whole-share steps (_modify_fig_config keeps them whole but few)
    layout["yaxis2"] = total ? grouped() : props({{"dtick", nb::cast("L1")}});
    layout["yaxis3"] = grouped();
    // Axes 4 and 5 belong to rows that only the five-panel chart has.
    if (!total) {
        layout["yaxis4"] = grouped();
        layout["yaxis5"] = grouped();
    }
    return layout;
}

// The buy (or sell) markers of the price panel, at the fill prices.
nb::object trade_markers(nb::handle go, nb::handle df, nb::handle rows, const char *name, const char *symbol,
                         const char *color) {
    // rows is a boolean mask over df, so each marker keeps the date and fill price of its own row.
    // If no row matches, the trace is simply empty.
    nb::object trades = df.attr("loc")[rows];
    return go.attr("Scatter")(nb::arg("name") = name,
                              nb::arg("x") = trades[result_column(&Row::date)],
                              nb::arg("y") = trades[result_column(&Row::trade_price)],
                              nb::arg("mode") = "markers",
                              nb::arg("marker") = props({{"symbol", nb::cast(symbol)},
                                                         {"color", nb::cast(color)},
                                                         {"size", nb::cast(12)},
                                                         {"line", white_outline()}}));
}

nb::object backtest_plot_stock_daily(Call &call) {
    // The names bind by position, in the order of the params list in the spec at the end.
    auto [df_result, title_given, height, width] = call.args<4>();
    // This lookup runs even when a title is given, so an empty table fails here. On an integer
    // index, [0] means the label 0, whereas the iloc lookups for the title's dates go by position.
    nb::object symbol = nb::str(df_result[host::CODE_COLUMN][nb::int_(0)]);
    // These strings serve only the default title; the traces use the date column itself, which
    // keeps the x axis a real date axis.
    nb::object dates = df_result[result_column(&Row::date)].attr("dt").attr("strftime")("%Y-%m-%d");
    nb::object title = nb::borrow(title_given);
    // Only None triggers the default, so an empty string stays as the title.
    if (title.is_none())
        title = format(
            "백테스트 결과: {}, {}~{}", symbol, dates.attr("iloc")[nb::int_(0)], dates.attr("iloc")[nb::int_(-1)]);
    // None skips the check, while 0 and negative numbers raise ValueError before any figure is
    // built.
    if (!height.is_none() && height <= nb::int_(0)) raise(PyExc_ValueError, "height: 양수가 아님");
    if (!width.is_none() && width <= nb::int_(0)) raise(PyExc_ValueError, "width: 양수가 아님");

    // The one flag selects the shape, the layout and the stock-only traces, which keeps the row
    // numbers and axis names consistent with each other.
    const bool total = is_total_table(df_result);
    const ChartShape &shape = total ? TOTAL_CHART : STOCK_CHART;
    nb::object go = call.global("go");
    nb::object fig = call.global("make_subplots")(nb::arg("rows") = shape.rows,
                                                  nb::arg("cols") = 1,
                                                  nb::arg("shared_xaxes") = true,
                                                  nb::arg("vertical_spacing") = 0.05,
                                                  nb::arg("row_heights") = shape.row_heights,
                                                  nb::arg("subplot_titles") = shape.titles);
    // update_layout merges into what make_subplots has set up, so the panel positions and subplot
    // titles survive.
    fig.attr("update_layout")(go.attr("Layout")(layout_properties(total, title, height, width)));
    auto add = [&](nb::handle trace, int row) {
        fig.attr("add_trace")(trace, nb::arg("row") = row, nb::arg("col") = 1);
    };

    nb::object date = df_result[result_column(&Row::date)];
    if (!total) {
        // The sign of the quantity tells the side: above 0 is a buy, below 0 a sell, and a row
        // with 0 gets no marker.
        nb::object qty = df_result[result_column(&Row::qty)];
        add(go.attr("Scatter")(nb::arg("name") = "가격",
                               nb::arg("x") = date,
                               nb::arg("y") = df_result[result_column(&Row::price)],
                               nb::arg("mode") = "lines",
                               nb::arg("marker") = props({{"color", nb::cast(BLACK)}})),
            1);
        add(trade_markers(go, df_result, qty.attr("gt")(0), "매수", "triangle-up", RED), 1);
        add(trade_markers(go, df_result, qty.attr("lt")(0), "매도", "triangle-down", BLUE), 1);
        add(go.attr("Scatter")(nb::arg("name") = "잔고수량",
                               nb::arg("x") = date,
                               nb::arg("y") = df_result[result_column(&Row::position)],
                               nb::arg("mode") = "lines",
                               nb::arg("line") = step_line(BLACK),
                               nb::arg("fill") = "tozeroy",
                               nb::arg("fillcolor") = "lightgray"),
            2);
    }
    // no line on the days nothing is held
    nb::object held_value = df_result[result_column(&Row::stock_value)].attr("where")(
        df_result[result_column(&Row::position)].attr("ne")(0));
    // where() turns the value into NaN on rows with position 0, and plotly breaks a line at NaN.
    // Positions 0, 10, 10, 0 with values 0, 500, 520, 0 draw only 500 and 520.
    add(go.attr("Scatter")(nb::arg("name") = "잔고가치",
                           nb::arg("x") = date,
                           nb::arg("y") = held_value,
                           nb::arg("mode") = "lines",
                           nb::arg("line") = step_line(BLACK)),
        shape.stock_value_row);

    // amounts in the host's "," format (1,234 and -1,234); no text on a bar of 0
    nb::object real_profit = df_result[result_column(&Row::real_profit)];
    nb::object bar_texts =
        real_profit.attr("map")(nb::str("{:,}").attr("format")).attr("where")(real_profit.attr("ne")(0), "");
    // One colour per row, in row order. A profit of 0 falls to BLUE, which does not show because
    // its bar has no height.
    nb::object bar_colors = call.global("np").attr("where")(real_profit.attr("gt")(0), RED, BLUE);
    add(go.attr("Bar")(nb::arg("name") = "실현손익",
                       nb::arg("x") = date,
                       nb::arg("y") = real_profit,
                       nb::arg("text") = bar_texts.attr("tolist")(),
                       nb::arg("textposition") = "outside",
                       nb::arg("width") = 432000000,  // five days, in milliseconds of the date axis
                       nb::arg("marker") = props({{"color", bar_colors.attr("tolist")()}}),
                       nb::arg("cliponaxis") = false),
        shape.real_profit_row);

    add(go.attr("Scatter")(nb::arg("name") = "총자산가치",
                           nb::arg("x") = date,
                           nb::arg("y") = df_result[result_column(&Row::total_value)],
                           nb::arg("mode") = "lines",
                           nb::arg("line") = step_line(BLACK)),
        shape.total_value_row);
    // step_line returns a new dictionary on each call, so adding the dash here leaves the other
    // lines solid.
    nb::dict watermark_line = step_line(RED);
    watermark_line["dash"] = "dash";
    add(go.attr("Scatter")(nb::arg("name") = "최고자산가치",
                           nb::arg("x") = date,
                           nb::arg("y") = df_result[result_column(&Row::highwatermark)],
                           nb::arg("mode") = "lines",
                           nb::arg("line") = watermark_line),
        shape.total_value_row);

    // The figures for the remaining marks come from the same table, so they describe the run that
    // is plotted.
    nb::object stats = call.global("backtest_stats_stock_daily")(df_result);
    nb::object profit = stats["PROFIT"];
    nb::object init_cash = stats["INIT_CASH"];
    // the final result as a bar from the initial cash to where the run ended;
    // a profit of exactly 0 is labelled a gain but drawn in the loss colour
    const bool gain = nb::int_(0) < profit;
    // Differs from gain only at a profit of exactly 0, where gain is false and no_loss is true.
    const bool no_loss = nb::int_(0) <= profit;
    // With base set, y is the length of the bar and not its end: an initial cash of 10,000,000 and
    // a profit of -500,000 give a bar from 10,000,000 down to 9,500,000.
    add(go.attr("Bar")(nb::arg("name") = "최종손익",
                       nb::arg("x") = list_with(stats["END_DATE"]),
                       nb::arg("y") = list_with(profit),
                       nb::arg("base") = list_with(init_cash),
                       nb::arg("width") = 864000000,  // ten days
                       nb::arg("marker") = props({{"color", list_with(gain ? RED : BLUE)}}),
                       nb::arg("text") = list_with(format(no_loss ? "최종수익: {:,}" : "최종손실: {:,}", profit)),
                       nb::arg("textposition") = "outside",
                       nb::arg("cliponaxis") = false),
        shape.total_value_row);

    // the highest value, and the largest drawdown hung below it on its own date
    nb::object max_value = stats["MAX_VALUE"];
    // Added to the maximum as a signed amount, so a drawdown is expected to be negative: 12,000
    // and -2,000 put the lower marker at 10,000. That height is computed, not read from the total
    // value column.
    nb::object max_drawdown = stats["MAXDRAWDOWN"];
    // One trace holds both points. In every two-element list the first entry is the maximum and
    // the second the drawdown, so the orders must change together.
    add(go.attr("Scatter")(
            nb::arg("name") = "",
            nb::arg("x") = list_with(stats["MAX_VALUE_DATE"], stats["MAXDRAWDOWN_DATE"]),
            nb::arg("y") = list_with(max_value, max_value + max_drawdown),
            nb::arg("mode") = "markers+text",
            nb::arg("marker") = props({{"symbol", list_with("triangle-up", "triangle-down")},
                                       {"color", list_with(RED, BLUE)},
                                       {"size", nb::cast(12)},
                                       {"line", white_outline()}}),
            nb::arg("text") = list_with(format("최고자산가치: {:,}", max_value), format("MDD: {:,}", max_drawdown)),
            nb::arg("textposition") = list_with("top center", "bottom center"),
            nb::arg("cliponaxis") = false),
        shape.total_value_row);

    // Has to come after the last add, because update_traces reaches only traces already in the
    // figure and add_trace assigns each one its own panel's axes. Only the x axis is replaced; the
    // y axis still keeps a trace in its panel.
    fig.attr("update_traces")(nb::arg("xaxis") = shape.bottom_x_axis);
    return call.global("_modify_fig_config")(fig);
}

// Objects at namespace scope in one source file are initialised in order of definition, so this
// string must stay above the spec that reads it.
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

}  // namespace

// Adding, removing or reordering a parameter means changing the args<4>() binding in the body as
// well.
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

}  // namespace tulvan::refem
