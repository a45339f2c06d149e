// tulvan.analysis.stock.ta.volatility._lopir: `natr`, average true range as a percentage of the close.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a volatility measure scaled by price, with its default columns, periods and doc, and
// exports it as a one-function Python module.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// Dividing by the close makes price levels comparable: a range of 2 on a close of 50 and a range
// of 8 on a close of 200 both give 4. The output name holds length but not drift, so NATR_20 has
// to follow a new default length.
const Indicator NATR{
    .name = "natr",
    .args =
        {
            columns(HLC),
            integer("length", 20),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "natr",
        {
            .title = "NATR (Normailized Average True Range)",
            .about =
                {
                    "ATR을 종가에 대한 백분율로 나타내, 가격 수준이 다른 종목의 변동성을 비교할 수 있게 한다.",
                    "",
                    "NATR = 100 * ATR(length) / CLOSE",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: ATR의 이동평균 기간. 디폴트 20",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"NATR_20"},
        }),
};

}  // namespace

NB_MODULE(_lopir, m) { define<NATR>(m); }
