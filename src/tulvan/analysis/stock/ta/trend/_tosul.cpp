// tulvan.analysis.stock.ta.trend._tosul: `ttm_trend`, the price against the average of the bars before.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `ttm_trend` over high, low and close and registers it on load; the close is compared
// with an average built from the other two.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// A bar from 100 to 104 adds its midpoint 102 to the average. A close equal to the average gives
// -1, so 0 is not a neutral reading.
const Indicator TTM_TREND{
    .name = "ttm_trend",
    .args =
        {
            columns(HLC),
            integer("length", 6),
        },
    .doc = joined_doc(
        "ttm_trend",
        {
            .title = "TTM 추세",
            .about =
                {
                    "종가가 최근 length 개 봉의 평균 가격(고가와 저가의 중간값의 평균)보다 높으면 1, 아니면 -1.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 평균을 구하는 봉의 개수. 디폴트 6",
                },
            .added = {"TTM_TRND_6"},
        }),
};

}  // namespace

NB_MODULE(_tosul, m) { define<TTM_TREND>(m); }
