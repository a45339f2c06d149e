// tulvan.analysis.stock.ta.trend._fabem: `vhf`, the vertical horizontal filter.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `vhf` for one column with a single window setting and registers it on module load. The
// values 10, 12, 11, 13 span 3 and move 2 + 1 + 2 = 5 in total, which gives 0.6; movement in one
// direction brings the ratio up towards 1.
const Indicator VHF{
    .name = "vhf",
    .args =
        {
            column(),
            integer("length", 28),
        },
    .doc = joined_doc(
        "vhf",
        {
            .title = "Vertical Horizontal 필터",
            .about =
                {
                    "기간 중 최고값과 최저값의 차이를 한 행씩의 변화 크기의 합으로 나눈 값. 추세가 뚜렷할수록",
                    "크고, 횡보할수록 작다.",
                },
            .params =
                {
                    ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                    ":param int length: 기간. 디폴트 28",
                },
            .added = {"VHF_28"},
        }),
};

}  // namespace

NB_MODULE(_fabem, m) { define<VHF>(m); }
