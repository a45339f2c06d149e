// tulvan.analysis.stock.ta.volatility._depon: `pdist`, the distance the price travelled in a row.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Supplies the default price columns and the record for a per-row travel measure, which NB_MODULE
// publishes as a Python function.
constexpr const char *OHLC[] = {"OPEN", "HIGH", "LOW", "CLOSE"};

// With open 10, high 13, low 9, close 12 and an earlier close of 9, the result is 2 * 4 - 2 + 1 =
// 7. The gap term needs the close drift rows back, which the first drift rows do not have.
const Indicator PDIST{
    .name = "pdist",
    .args =
        {
            columns(OHLC),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "pdist",
        {
            .title = "Price Distance (PDIST) 지표",
            .about =
                {
                    "하루 동안 가격이 움직인 거리. 고가-저가 폭, 캔들 몸통, 시가의 갭을 함께 반영한다.",
                    "",
                    "PDIST = 2 * (HIGH - LOW) - |CLOSE - OPEN| + |OPEN - 이전 CLOSE|",
                },
            .params =
                {
                    ":param list[str] columns: 시가, 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"OPEN\", \"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"PDIST"},
        }),
};

}  // namespace

NB_MODULE(_depon, m) { define<PDIST>(m); }
