// tulvan.analysis.stock.ta.trend._decreasing: `decreasing`, a flag that the column fell.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `decreasing` for one column and registers it on module load. Without strict only the
// two ends of the span are compared, while strict also needs every step between them to fall. With
// length 3 the values 10, 11, 9, 8 give 1, because 8 is below 10, but strict gives 0, because 10
// to 11 is a rise.
const Indicator DECREASING{
    .name = "decreasing",
    .args =
        {
            column(),
            integer("length", 1),
            flag("strict", false),
            flag("asint", true),
        },
    .doc = joined_doc("decreasing",
                      {
                          .title = "감소 확인",
                          .about = {"컬럼의 값이 length 행 전보다 작으면 1, 아니면 0."},
                          .params =
                              {
                                  ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                                  ":param int length: 비교하는 기간. 디폴트 1",
                                  ":param bool strict: True면 기간 내내 한 행도 빠짐없이 감소했는지 본다. 디폴트 False",
                                  ":param bool asint: True면 결과가 1과 0, False면 True와 False. 디폴트 True",
                              },
                          .added = {"DEC_1"},
                      }),
};

}  // namespace

NB_MODULE(_decreasing, m) { define<DECREASING>(m); }
