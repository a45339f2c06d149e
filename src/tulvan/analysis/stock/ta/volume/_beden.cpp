// tulvan.analysis.stock.ta.volume._beden: `eom`, ease of movement.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a measure of price movement against volume, with its default columns and doc, and
// exports the record as a Python function.
constexpr const char *HLCV[] = {"HIGH", "LOW", "CLOSE", "VOLUME"};

// The divisor only brings volume down to a workable scale: a midpoint rise of 2 on a volume of
// 200000000 and a range of 4 gives 2 / (2 / 4) = 4 before averaging. It is written out in full in
// the output name.
const Indicator EOM{
    .name = "eom",
    .args =
        {
            columns(HLCV),
            integer("length", 14),
            integer("divisor", 100000000),
        },
    .doc = joined_doc(
        "eom",
        {
            .title = "Ease of Movement 지표",
            .about =
                {
                    "중간 가격의 이동을 거래량 대비 가격 폭으로 나누어, 가격이 적은 거래량으로 얼마나 쉽게",
                    "움직이는지 잰다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\"]",
                    ":param int length: 이동평균 기간. 디폴트 14",
                    ":param int divisor: 거래량을 나누는 수. 디폴트 100000000",
                },
            .added = {"EOM_14_100000000"},
        }),
};

}  // namespace

NB_MODULE(_beden, m) { define<EOM>(m); }
