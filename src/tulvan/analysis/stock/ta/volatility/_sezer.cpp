// tulvan.analysis.stock.ta.volatility._sezer: `rvi`, relative volatility index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Builds the record for a ratio of upward to total deviation, along with its default column list,
// and exports it to Python through NB_MODULE.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// List order decides the result, since the first column is the one measured: the default list
// measures HIGH, and a caller who wants another price puts it first. Averages of 3 for rises and 1
// for falls give 100 * 3 / 4 = 75.
const Indicator RVI{
    .name = "rvi",
    .args =
        {
            columns(HLC),
            integer("length", 14),
            real("scalar", 100.0),
        },
    .doc = joined_doc(
        "rvi",
        {
            .title = "RVI (Relative Volatility Index) 지표. RSI와 달리 표준편차를 누적.",
            .about =
                {
                    "RVI = scalar * 상승분 표준편차의 평균 / (상승분 표준편차의 평균 + 하락분 표준편차의 평균)",
                    "",
                    "컬럼은 리스트 순서대로 라이브러리에 넘어가며, 라이브러리는 첫 번째 컬럼의 변동성을 계산한다.",
                },
            .params =
                {
                    ":param list[str] columns: 라이브러리에 순서대로 넘길 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 표준편차와 이동평균의 기간. 디폴트 14",
                    ":param float scalar: 결과에 곱하는 배수. 디폴트 100.0",
                },
            .added = {"RVI_14"},
        }),
};

}  // namespace

NB_MODULE(_sezer, m) { define<RVI>(m); }
