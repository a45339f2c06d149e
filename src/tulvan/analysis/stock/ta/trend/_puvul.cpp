// tulvan.analysis.stock.ta.trend._puvul: `chop`, the choppiness index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `chop` over high, low and close and registers it on load, with the documented label
// matching the default settings.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The label shows 14 twice, though atr_length is the only argument here with that default. The
// scalar only stretches the scale: a reading of 61.8 at 100.0 becomes 0.618 at 1.0, so thresholds
// must follow it.
const Indicator CHOP{
    .name = "chop",
    .args =
        {
            columns(HLC),
            integer("atr_length", 14),
            integer("drift", 1),
            real("scalar", 100.0),
        },
    .doc = joined_doc(
        "chop",
        {
            .title = "Choppiness Index.",
            .about =
                {
                    "가격이 추세 없이 오르내리는 정도. 값이 클수록 횡보에, 작을수록 추세에 가깝다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int atr_length: 평균 실제 범위(ATR)의 기간. 디폴트 14",
                    ":param int drift: 가격 차이를 구하는 간격. 디폴트 1",
                    ":param float scalar: 결과에 곱하는 배수. 디폴트 100.0",
                },
            .added = {"CHOP_14_14_100.0"},
        }),
};

}  // namespace

NB_MODULE(_puvul, m) { define<CHOP>(m); }
