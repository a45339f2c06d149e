// tulvan.analysis.stock.ta.trend._talis: `amat`, the Archer moving averages trends.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `amat` for one column with two average lengths and a lookback, and registers it on
// module load. The result is two columns whose labels end in fast, slow and lookback, in the order
// of the arguments. The defaults 8, 21 and 2 give the ending _8_21_2, so a changed default needs
// new labels in the documentation.
const Indicator AMAT{
    .name = "amat",
    .args =
        {
            column(),
            integer("fast", 8),
            integer("slow", 21),
            integer("lookback", 2),
        },
    .doc = joined_doc("amat",
                      {
                          .title = "AMAT (Archer Moving Averages Trends)",
                          .params =
                              {
                                  ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                                  ":param int fast: 단기 이동평균의 기간. 디폴트 8",
                                  ":param int slow: 장기 이동평균의 기간. 디폴트 21",
                                  ":param int lookback: 추세를 확인하는 기간. 디폴트 2",
                              },
                          .added = {"AMATe_LR_8_21_2", "AMATe_SR_8_21_2"},
                      }),
};

}  // namespace

NB_MODULE(_talis, m) { define<AMAT>(m); }
