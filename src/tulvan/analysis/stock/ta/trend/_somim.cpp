// tulvan.analysis.stock.ta.trend._somim: `cksp`, the Chande Kroll stop.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `cksp` over high, low and close and registers it on load; the result is a pair of
// columns, one for long and one for short positions.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// With a highest high of 110, a lowest low of 100 and an ATR of 4, x = 1.0 gives first stops of
// 106 and 104. The labels list p, x and q in argument order.
const Indicator CKSP{
    .name = "cksp",
    .args =
        {
            columns(HLC),
            integer("p", 10),
            real("x", 1.0),
            integer("q", 9),
        },
    .doc = joined_doc(
        "cksp",
        {
            .title = "Chande Kroll Stop",
            .about =
                {
                    "p 기간의 최고가와 최저가에서 평균 실제 범위(ATR)의 x 배만큼 떨어진 값을 다시 q 기간의",
                    "최고(롱)와 최저(숏)로 고른 추세 추종 정지 가격.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int p: ATR과 첫 번째 최고가, 최저가의 기간. 디폴트 10",
                    ":param float x: ATR에 곱하는 배수. 디폴트 1.0",
                    ":param int q: 두 번째 최고, 최저의 기간. 디폴트 9",
                },
            .added = {"CKSPl_10_1.0_9", "CKSPs_10_1.0_9"},
        }),
};

}  // namespace

NB_MODULE(_somim, m) { define<CKSP>(m); }
