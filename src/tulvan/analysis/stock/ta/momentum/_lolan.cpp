// tulvan.analysis.stock.ta.momentum._lolan: `macd`, moving average convergence and divergence.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `macd` at import from a static record of one column, three periods and a Korean
// docstring. The docstring names three result columns and explains each; their suffix joins fast,
// slow and signal, so 12, 26 and 9 give MACD_12_26_9. With a MACD line of 2.0 and a signal line of
// 1.5, the histogram it describes is 0.5.
const Indicator MACD{
    .name = "macd",
    .args =
        {
            column(),
            integer("fast", 12),
            integer("slow", 26),
            integer("signal", 9),
        },
    .doc = joined_doc(
        "macd",
        {
            .title = "MACD (Moving Average Convergence Divergence)",
            .about =
                {
                    "단기와 장기 지수이동평균의 차이(MACD 선)와 그 지수이동평균(시그널 선)으로 추세의 방향과",
                    "전환을 본다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int fast: 단기 지수이동평균의 기간. 디폴트 12",
                    ":param int slow: 장기 지수이동평균의 기간. 디폴트 26",
                    ":param int signal: 시그널 선의 지수이동평균 기간. 디폴트 9",
                },
            .added = {"MACD_12_26_9", "MACDh_12_26_9", "MACDs_12_26_9"},
            .returned =
                {
                    "  - MACD_12_26_9: MACD 선 (단기 평균 - 장기 평균)",
                    "  - MACDh_12_26_9: 히스토그램 (MACD 선 - 시그널 선)",
                    "  - MACDs_12_26_9: 시그널 선",
                },
            .ten_rows = true,
        }),
};

}  // namespace

// The record is a template argument by reference, so it has to stay at namespace scope with static
// storage.
NB_MODULE(_lolan, m) { define<MACD>(m); }
