// tulvan.analysis.stock.ta.volume._fonos: `pvi`, the positive volume index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Defines an index that moves on days of rising volume, with its default columns, and exports it
// to Python.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// Two spans are at work: volume is compared with the day before, while the price change reaches
// back length rows. The documented output name holds length but not initial, the starting level.
const Indicator PVI{
    .name = "pvi",
    .args =
        {
            columns(CV),
            integer("length", 13),
            integer("initial", 1000),
        },
    .doc = joined_doc(
        "pvi",
        {
            .title = "양수 거래량 지수 (Positive Volume Index)",
            .about =
                {
                    "거래량이 전일보다 늘어난 날의 가격 변화율만 누적한 지수.",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                    ":param int length: 가격 변화율의 기간. 디폴트 13",
                    ":param int initial: 지수의 시작값. 디폴트 1000",
                },
            .added = {"PVI_13"},
        }),
};

}  // namespace

NB_MODULE(_fonos, m) { define<PVI>(m); }
