// tulvan.analysis.stock.ta.trend._increasing: `increasing`, a flag that the column rose.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `increasing` for one column and registers it on module load. An unchanged value counts
// as no rise and gives 0. With length 3 the values 10, 9, 11, 12 give 1, because 12 is above 10,
// but strict gives 0, because the first step falls. With asint off the same answers come as True
// and False.
const Indicator INCREASING{
    .name = "increasing",
    .args =
        {
            column(),
            integer("length", 1),
            flag("strict", false),
            flag("asint", true),
        },
    .doc = joined_doc("increasing",
                      {
                          .title = "증가 확인",
                          .about = {"컬럼의 값이 length 행 전보다 크면 1, 아니면 0."},
                          .params =
                              {
                                  ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                                  ":param int length: 비교하는 기간. 디폴트 1",
                                  ":param bool strict: True면 기간 내내 한 행도 빠짐없이 증가했는지 본다. 디폴트 False",
                                  ":param bool asint: True면 결과가 1과 0, False면 True와 False. 디폴트 True",
                              },
                          .added = {"INC_1"},
                      }),
};

}  // namespace

NB_MODULE(_increasing, m) { define<INCREASING>(m); }
