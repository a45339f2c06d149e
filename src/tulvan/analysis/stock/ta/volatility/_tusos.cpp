// tulvan.analysis.stock.ta.volatility._tusos: `thermo`, Elder's thermometer, its average and its signals.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes a row-to-row movement measure with four outputs, the value, its average and two flags,
// and exports it as a Python function.
constexpr const char *HL[] = {"HIGH", "LOW"};

const Indicator THERMO{
    .name = "thermo",
    .args =
        {
            columns(HL),
            integer("length", 20),
            integer("drift", 1),
            real("long", 2.0),
            real("short", 0.5),
        },
    .doc = joined_doc(
        "thermo",
        {
            .title = "엘더 온도 지표 (Elders Thermometer). 변동성 측정 지표",
            .about =
                {
                    "THERMO = max(|HIGH - 이전 HIGH|, |이전 LOW - LOW|)",
                    "THERMOma = THERMO의 length 기간 이동평균",
                    "THERMOl = 1 (THERMO < long * THERMOma 일 때), 아니면 0",
                    "THERMOs = 1 (THERMO > short * THERMOma 일 때), 아니면 0",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\"]",
                    ":param int length: 이동평균 기간. 디폴트 20",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                    ":param float long: 롱 신호의 이동평균 배수. 디폴트 2.0",
                    ":param float short: 숏 신호의 이동평균 배수. 디폴트 0.5",
                },
            .added = {"THERMO_20_2.0_0.5", "THERMOma_20_2.0_0.5", "THERMOl_20_2.0_0.5", "THERMOs_20_2.0_0.5"},
        }),
};

}  // namespace

NB_MODULE(_tusos, m) { define<THERMO>(m); }
