// tulvan.analysis.stock.ta.volume._lolun: `pvt`, the price-volume trend.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a running price-and-volume total and exports it to Python.
constexpr const char *CV[] = {"CLOSE", "VOLUME"};

// Unlike a joined_doc record, this doc text lists no output column names.
const Indicator PVT{
    .name = "pvt",
    .args =
        {
            columns(CV),
        },
    .doc = columns_doc("가격-거래량 추세 (Price-Volume Trend) 지표", "종가의 변화율에 거래량을 곱해 누적한다."),
};

}  // namespace

NB_MODULE(_lolun, m) { define<PVT>(m); }
