// tulvan.analysis.stock.ta.volatility._pipun: `bbands`, Bollinger bands.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a band indicator over one price column that yields five outputs, and NB_MODULE exports
// it. With an average of 100, a deviation of 3 and std 2.0, the bands are 94 and 106, and a price
// of 103 sits at 0.75 of the way up. The documented names contain 2.0, the float form of std, not
// 2.
const Indicator BBANDS{
    .name = "bbands",
    .args =
        {
            column(),
            integer("length", 5),
            real("std", 2.0),
        },
    .doc = joined_doc(
        "bbands",
        {
            .title = "볼린저밴드(Bollinger Bands)",
            .about =
                {
                    "가격의 이동평균(중간선)에서 표준편차의 배수만큼 위아래로 떨어진 밴드. 밴드 폭(BBB)과 밴드 안의",
                    "위치(BBP)도 함께 계산한다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int length: 이동평균과 표준편차의 기간. 디폴트 5",
                    ":param float std: 밴드까지의 표준편차 배수. 디폴트 2.0",
                },
            .added = {"BBL_5_2.0", "BBM_5_2.0", "BBU_5_2.0", "BBB_5_2.0", "BBP_5_2.0"},
        }),
    .module_doc = "볼린저 밴드 지표\n\n",
};

}  // namespace

NB_MODULE(_pipun, m) { define<BBANDS>(m); }
