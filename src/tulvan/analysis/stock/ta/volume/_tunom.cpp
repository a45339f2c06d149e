// tulvan.analysis.stock.ta.volume._tunom: `efi`, Elder's force index.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// The order matters: the doc text below promises close first, then volume, and repeats both names.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// A default of 13 for length also stands in its doc line and in the column name EFI_13, so the
// three change together.
const Indicator EFI{
    .name = "efi",
    .args =
        {
            columns(CV),
            integer("length", 13),
            integer("drift", 1),
        },
    .doc = joined_doc(
        "efi",
        {
            .title = "엘더 포스 지수 (Elder's Force Index)",
            .about =
                {
                    "가격 변화에 거래량을 곱한 값의 지수이동평균.",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                    ":param int length: 지수이동평균 기간. 디폴트 13",
                    ":param int drift: 전일(이전 행)과 비교하는 행 간격. 디폴트 1",
                },
            .added = {"EFI_13"},
        }),
};

}  // namespace

// EFI is a template argument here, so it must stay an object with static storage.
NB_MODULE(_tunom, m) { define<EFI>(m); }
