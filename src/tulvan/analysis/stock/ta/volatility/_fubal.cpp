// tulvan.analysis.stock.ta.volatility._fubal: `accbands`, acceleration bands.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Sets up three averaged bands, lower, middle and upper, from high, low and close, and hands the
// record to NB_MODULE for export to Python.
constexpr const char *HLC[] = {"HIGH", "LOW", "CLOSE"};

// Rows are widened first and averaged afterwards. By the usual formula a high of 12 and a low of 8
// have a relative width of 4 / 20, times 4 is 0.8, so the raw upper value is 12 * 1.8 = 21.6. The
// output names carry length alone.
const Indicator ACCBANDS{
    .name = "accbands",
    .args =
        {
            columns(HLC),
            integer("length", 10),
            integer("c", 4),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "accbands",
        {
            .title = "ACCBANDS (Acceleration Bands)",
            .about =
                {
                    "고가와 저가를 그날의 상대 폭만큼 넓혀 이동평균한 하단, 중간, 상단 밴드.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\"]",
                    ":param int length: 이동평균 기간. 디폴트 10",
                    ":param int c: 밴드 폭의 배수. 디폴트 4",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"ACCBL_10", "ACCBM_10", "ACCBU_10"},
            .start = "20230101",
            .end = "20230630",
        }),
};

}  // namespace

NB_MODULE(_fubal, m) { define<ACCBANDS>(m); }
