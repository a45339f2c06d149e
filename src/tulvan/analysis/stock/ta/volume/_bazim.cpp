// tulvan.analysis.stock.ta.volume._bazim: `cmf`, Chaikin money flow.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Lists five default columns for a volume-weighted flow ratio, describes it in one record and
// exports that to Python.
constexpr const char *HLCVO[] = {"HIGH", "LOW", "CLOSE", "VOLUME", "OPEN"};

// The names are matched by position, so OPEN stays fifth even though it comes first in a price
// bar. Weighted volumes of 50 and -20 over two rows of volume 100 give 30 / 200 = 0.15.
const Indicator CMF{
    .name = "cmf",
    .args =
        {
            columns(HLCVO),
            integer("length", 20),
        },
    .doc = joined_doc(
        "cmf",
        {
            .title = "Chaikin 자금흐름 (Money Flow) 지표",
            .about =
                {
                    "기간 중 매집/분산 거래량의 합을 거래량의 합으로 나눈 값.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량, 시가 컬럼의 이름 리스트(시가가 다섯 번째).",
                    "  디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\", \"OPEN\"]",
                    ":param int length: 합산 기간. 디폴트 20",
                },
            .added = {"CMF_20"},
        }),
};

}  // namespace

NB_MODULE(_bazim, m) { define<CMF>(m); }
