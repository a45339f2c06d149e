// tulvan.analysis.stock.ta.trend._decay: `decay`, a signal that fades linearly or exponentially.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// mode is handed on, so that "exp" gives the exponential decay it names.
const Indicator DECAY{
    .name = "decay",
    .args =
        {
            column(),
            integer("length", 5),
            literal("mode", "Literal['exp', 'lin']", "lin"),
        },
    .doc = joined_doc(
        "decay",
        {
            .title = "Decay",
            .about =
                {
                    "앞 행의 값에서 1/length(lin) 또는 exp(-length)(exp)를 뺀 값과 그 행의 값 가운데 큰 값.",
                    "값이 떨어져도 신호는 천천히 줄어든다. 0보다 작아지지 않는다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int length: 감소의 기간. 디폴트 5",
                    ":param Literal['exp', 'lin'] mode: 감소 방식. \"exp\" 지수, \"lin\" 선형. 디폴트 \"lin\"",
                },
            .added = {"LDECAY_5"},
        }),
    .typing = "Literal",
};

}  // namespace

NB_MODULE(_decay, m) { define<DECAY>(m); }
