// tulvan.analysis.stock.ta.volatility._voril: `hwc`, the Holt-Winter channel.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a smoothed price with a channel around it, computed from one column, and NB_MODULE
// exports it to Python. Its coefficients are optional, and None leaves the choice to the library.
// The caller writes scaler while the library's keyword is scalar, so passed_as joins the two;
// dropping it would send a keyword under the wrong name. With a smoothed price of 100, a deviation
// of 2 and a multiplier of 1.5, the lines are 97 and 103.
const Indicator HWC{
    .name = "hwc",
    .args =
        {
            column(),
            optional_float("na"),
            optional_float("nb"),
            optional_float("nc"),
            optional_float("nd"),
            passed_as(optional_float("scaler"), "scalar"),
        },
    .doc = joined_doc(
        "hwc",
        {
            .title = "홀트-윈터 채널 (Holt-Winter Channel)",
            .about =
                {
                    "홀트-윈터 방식으로 평활한 가격(HWM)과, 그 위아래로 표준편차의 배수만큼 떨어진 채널선(HWU, HWL).",
                    "계수는 float로 주고, None이면 라이브러리의 디폴트를 쓴다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param Optional[float] na: 가격의 평활 계수(0과 1 사이). 디폴트 None",
                    ":param Optional[float] nb: 추세의 평활 계수(0과 1 사이). 디폴트 None",
                    ":param Optional[float] nc: 가속도의 평활 계수(0과 1 사이). 디폴트 None",
                    ":param Optional[float] nd: 분산의 평활 계수(0과 1 사이). 디폴트 None",
                    ":param Optional[float] scaler: 채널 폭의 표준편차 배수(라이브러리의 scalar). 디폴트 None",
                },
            .added = {"HWM", "HWU", "HWL"},
        }),
    .typing = "Optional",
};

}  // namespace

// This name must equal the extension's file name for the import to work.
NB_MODULE(_voril, m) { define<HWC>(m); }
