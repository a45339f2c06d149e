// tulvan.analysis.stock.ta.trend._gagum: `adx`, the average directional movement.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// length and lensig are handed on like every other setting, so that changing
// them changes the result.
const Indicator ADX{
    .name = "adx",
    .args =
        {
            columns(HLC),
            integer("length", 14),
            integer("lensig", 14),
            real("scalar", 100.0),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "adx",
        {
            .title = "ADX (Average Directional Movement)",
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 방향성 지표(DMP, DMN)의 기간. 디폴트 14",
                    ":param int lensig: ADX를 평균하는 기간. 디폴트 14",
                    ":param float scalar: 결과에 곱하는 배수. 디폴트 100.0",
                    ":param int drift: 가격 차이를 구하는 간격. 디폴트 1",
                },
            .added = {"ADX_14", "DMP_14", "DMN_14"},
        }),
};

}  // namespace

NB_MODULE(_gagum, m) { define<ADX>(m); }
