// tulvan.analysis.stock.ta.volume._bimem: `pvol`, price times volume.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Names the two default columns of a plain product indicator and exports its record as a Python
// function.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// The column list is the sole setting. A close of 50 with a volume of 1000 gives 50000, and
// nothing is carried from row to row.
const Indicator PVOL{
    .name = "pvol",
    .args =
        {
            columns(CV),
        },
    .doc = joined_doc(
        "pvol",
        {
            .title = "가격-거래량 곱 지표 (Price-Volume)",
            .about =
                {
                    "PVOL = CLOSE * VOLUME",
                },
            .params =
                {
                    ":param list[str] columns: 종가, 거래량 컬럼의 이름 리스트. 디폴트 [\"CLOSE\", \"VOLUME\"]",
                },
            .added = {"PVOL"},
        }),
};

}  // namespace

NB_MODULE(_bimem, m) { define<PVOL>(m); }
