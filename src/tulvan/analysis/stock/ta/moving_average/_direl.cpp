// tulvan.analysis.stock.ta.moving_average._direl: `sma`, the simple moving average,
// written into the table under a name of the caller's or "SMA_<length>".

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator SMA{
    .name = "sma",
    .args = {integer("length", 10), column(), optional_out_column("out_column")},
    .shape = Shape::Out,
    .doc =
        "\n"
        "    단순이동평균(SMA: Simple Moving Average) 계산 함수\n"
        "\n"
        "    :param pd.DataFrame df: 가격 데이터를 포함한 데이터프레임\n"
        "    :param int length: 단순평균 기간을 나타내는 양의 정수. 디폴트 10\n"
        "    :param str column: 데이터프레임의 가격 컬럼의 이름. 디폴트 \"CLOSE\"\n"
        "    :param Optional[str] out_column: 결과 컬럼명 문자열. None이면 f\"SMA_{length}\"\n"
        "    :param bool inplace: True면 계산 결과를 입력 데이터프레임에 추가. 디폴트 False\n"
        "    :return pd.DataFrame: 출력 데이터프레임\n"
        "    ",
    .unnamed = "SMA_{length}",
    .typing = "Optional",
    .exported = false,
};

}  // namespace

NB_MODULE(_direl, m) { define<SMA>(m); }
