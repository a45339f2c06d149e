// tulvan.analysis.stock.ta.volume._bagen: `kvo`, the Klinger volume oscillator and its signal line.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

constexpr const char *HLCV[] = {"HIGH", "LOW", "CLOSE", "VOLUME"};

const Indicator KVO{
    .name = "kvo",
    .args =
        {
            columns(HLCV),
            integer("fast", 34),
            // the library names the slow span and the signal span `slow` and `signal`
            passed_as(integer("long", 55), "slow"),
            passed_as(integer("length_sig", 13), "signal"),
        },
    .doc = joined_doc(
        "kvo",
        {
            .title = "클린저 거래량 오실레이터 (Klinger Volume Oscillator)",
            .about =
                {
                    "추세의 방향을 붙인 거래량의 빠른 이동평균과 느린 이동평균의 차이(KVO)와 그 신호선(KVOs).",
                },
            .params =
                {
                    ":param list[str] columns: 고가, 저가, 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\", \"CLOSE\", \"VOLUME\"]",
                    ":param int fast: 빠른 이동평균 기간. 디폴트 34",
                    ":param int long: 느린 이동평균 기간. 디폴트 55",
                    ":param int length_sig: 신호선의 이동평균 기간. 디폴트 13",
                },
            .added = {"KVO_34_55_13", "KVOs_34_55_13"},
        }),
};

}  // namespace

NB_MODULE(_bagen, m) { define<KVO>(m); }
