// tulvan.analysis.stock.ta.volume._zimam: `obv`, on-balance volume.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Close comes before volume, as the doc text below states; a change here must be repeated there.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// With no length among the arguments, the documented column is plain OBV, without a number.
const Indicator OBV{
    .name = "obv",
    .args =
        {
            columns(CV),
        },
    .doc = joined_doc(
        "obv",
        {
            .title = "잔고 거래량 (On Balance Volume: OBV) 지표",
            .about =
                {
                    "종가가 오른 날의 거래량은 더하고 내린 날의 거래량은 빼서 누적한다.",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                },
            .added = {"OBV"},
        }),
};

}  // namespace

// Python looks up the init function by this name, so it must match the extension's file name.
NB_MODULE(_zimam, m) { define<OBV>(m); }
