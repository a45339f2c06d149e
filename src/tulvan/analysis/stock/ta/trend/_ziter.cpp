// tulvan.analysis.stock.ta.trend._ziter: `psar`, parabolic stop and reverse.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `psar` over high, low and close and registers it on load. The zero defaults form a
// chain: af0 falls back to af, and af to 0.02, so af = 0.03 alone also starts at 0.03. Zero thus
// means "not given" and cannot be chosen as a real factor. With 0.02 and 0.2 the factor reaches
// its cap after nine increases.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// The three factors are always passed, also at 0.0: the library then applies
// its own (0.02 and 0.2), as the default labels show.
const Indicator PSAR{
    .name = "psar",
    .args =
        {
            columns(HLC),
            real("af0", 0.0),
            real("af", 0.0),
            real("max_af", 0.0),
        },
    .doc = joined_doc(
        "psar",
        {
            .title = "Parabolic SAR (Stop and Reverse)",
            .about =
                {
                    "추세를 따라가며 점점 빨리 다가오는 정지 가격. 가격이 이 수준을 넘어서면 추세가 반전된 것으로",
                    "보고, 반대편에서 다시 시작한다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param float af0: 처음 가속 계수. 0.0이면 af를 쓴다. 디폴트 0.0",
                    ":param float af: 가속 계수. 0.0이면 0.02. 디폴트 0.0",
                    ":param float max_af: 가속 계수의 최대값. 0.0이면 0.2. 디폴트 0.0",
                },
            .added = {"PSARl_0.02_0.2", "PSARs_0.02_0.2", "PSARaf_0.02_0.2", "PSARr_0.02_0.2"},
            .returned =
                {
                    "  - PSARl: 롱(상승 추세)의 정지 가격",
                    "  - PSARs: 숏(하락 추세)의 정지 가격",
                    "  - PSARaf: 가속 계수",
                    "  - PSARr: 반전 여부 (1이면 그날 추세가 반전)",
                },
        }),
};

}  // namespace

// The module name must match the built extension's file name, since Python looks there for
// PyInit__ziter.
NB_MODULE(_ziter, m) { define<PSAR>(m); }
