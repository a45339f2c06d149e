// tulvan.analysis.stock.ta.trend._nudul: `dpo`, the detrended price oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `dpo` for one column and registers it on module load. The documented example runs with
// length=5 and not the default 20, which is why its result label is DPO_5; the two entries must
// change together. Centering moves results back to the middle of the window, so the newest rows
// stay empty.
const Indicator DPO{
    .name = "dpo",
    .args =
        {
            column(),
            integer("length", 20),
            flag("centered", true),
        },
    .doc = joined_doc(
        "dpo",
        {
            .title = "추세제거 가격 오실레이터 (Detrend Price Oscillator)",
            .about =
                {
                    "가격에서 과거로 옮긴 이동평균(추세)을 빼서, 추세에 가려진 가격의 주기를 드러낸다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int length: 이동평균의 기간. 디폴트 20",
                    ":param bool centered: True면 결과를 기간의 가운데에 맞춘다. 마지막 행들은 값이 비게 된다.",
                    "  디폴트 True",
                },
            .added = {"DPO_5"},
            .arguments = "length=5",
        }),
};

}  // namespace

NB_MODULE(_nudul, m) { define<DPO>(m); }
