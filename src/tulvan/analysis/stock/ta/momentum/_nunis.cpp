// tulvan.analysis.stock.ta.momentum._nunis: `cci`, the commodity channel index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Registers `cci` at import from a static record of three price columns, a length and a constant.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

const Indicator CCI{
    .name = "cci",
    .args =
        {
            columns(HLC),
            integer("length", 14),
            real("c", 0.015),
        },
    .doc = columns_doc(
        "CCI (Commodity Channel Index)",
        "대표 가격(고가, 저가, 종가의 평균)이 그 이동평균에서 평균편차의 몇 배만큼 떨어져 있는지를 나타낸다.",
        {
            ":param int length: 이동평균과 평균편차의 기간. 디폴트 14",
            ":param float c: 평균편차에 곱하는 상수. 디폴트 0.015",
        }),
};

}  // namespace

NB_MODULE(_nunis, m) { define<CCI>(m); }
