// tulvan.analysis.stock.ta.volatility._pobur: `true_range`, the true range of each row.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Pairs the default high, low and close columns with a one-period record and exports it as a
// Python function.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The earlier close brings overnight gaps into the range: high 12, low 10 and an earlier close of
// 8 give 12 - 8 = 4, not 2. Here drift is the number in the output name.
const Indicator TRUE_RANGE{
    .name = "true_range",
    .args =
        {
            columns(HLC),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "true_range",
        {
            .title = "True Range. 가장 단순한 변동성 지표.",
            .about =
                {
                    "TRUERANGE = max(HIGH, 이전 CLOSE) - min(LOW, 이전 CLOSE)",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"TRUERANGE_1"},
        }),
};

}  // namespace

NB_MODULE(_pobur, m) { define<TRUE_RANGE>(m); }
