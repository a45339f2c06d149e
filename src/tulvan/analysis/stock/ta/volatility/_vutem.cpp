// tulvan.analysis.stock.ta.volatility._vutem: `atr`, average true range.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Supplies high, low and close as default columns to a smoothed range indicator and exports it as
// a Python function.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// Each row's range also counts the earlier close: high 12, low 10 and an earlier close of 13 give
// 13 - 10 = 3. The window then averages these ranges, and drift only picks which earlier close is
// used.
const Indicator ATR{
    .name = "atr",
    .args =
        {
            columns(HLC),
            integer("length", 14),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "atr",
        {
            .title = "ATR (Average True Range)",
            .about =
                {
                    "하루 가격 변동 폭(True Range)의 이동평균. 가격이 얼마나 크게 움직이는지를 나타낸다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 이동평균 기간. 디폴트 14",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"ATRr_14"},
            .start = "20230101",
            .end = "20230630",
        }),
};

}  // namespace

NB_MODULE(_vutem, m) { define<ATR>(m); }
