// tulvan.analysis.stock.ta.volume._naful: `mfi`, money flow index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes an oscillator over price-weighted volume, with its default columns, window and drift,
// and exports it to Python.
constexpr const char *HLCV[] = {"HIGH", "LOW", "CLOSE", "VOLUME"};

// Drift sets which earlier row decides whether a row's flow counts as rising or falling. On the
// index's usual scale of 0 to 100, rising flow of 300 against falling flow of 100 gives 100 * 300
// / 400 = 75.
const Indicator MFI{
    .name = "mfi",
    .args =
        {
            columns(HLCV),
            integer("length", 14),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "mfi",
        {
            .title = "자금 흐름 지수 (Money Flow Index)",
            .about =
                {
                    "전형가격에 거래량을 곱한 자금 흐름 중 상승한 날의 몫. 거래량을 반영한 RSI라 할 수 있다.",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\"]",
                    ":param int length: 기간. 디폴트 14",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"MFI_14"},
        }),
};

}  // namespace

NB_MODULE(_naful, m) { define<MFI>(m); }
