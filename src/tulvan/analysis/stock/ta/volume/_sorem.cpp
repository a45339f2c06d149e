// tulvan.analysis.stock.ta.volume._sorem: `vp`, the volume profile, joined by row label.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a summary that yields one row per group instead of one per input row, and exports it
// as a Python function.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// Groups are cut by row position, not by price level: 100 rows with width 10 form ten groups of
// ten. Because the join goes by label, a date-labelled table of 100 rows comes back with 110.
const Indicator VP{
    .name = "vp",
    .args =
        {
            columns(CV),
            integer("width", 10),
        },
    .doc = joined_doc(
        "vp",
        {
            .title = "거래량 분포 (Volume Profile)",
            .about =
                {
                    "행을 width개의 구간으로 나누어 구간마다 종가의 최저, 평균, 최고와 상승한 날, 하락한 날, 전체의",
                    "거래량을 구한다. 결과는 날짜별이 아니라 width개의 행(레이블 0부터 width - 1까지)이고 행 레이블로",
                    "붙는다: 레이블이 0부터인 가격 데이터프레임에서는 처음 width개 행에만 값이 있고, 날짜가 레이블인",
                    "데이터프레임에는 width개의 행이 더해진다.",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                    ":param int width: 구간의 수. 디폴트 10",
                },
            .added = {"low_CLOSE", "mean_CLOSE", "high_CLOSE", "pos_VOLUME", "neg_VOLUME", "total_VOLUME"},
        }),
};

}  // namespace

NB_MODULE(_sorem, m) { define<VP>(m); }
