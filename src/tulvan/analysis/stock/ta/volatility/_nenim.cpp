// tulvan.analysis.stock.ta.volatility._nenim: `ui`, the ulcer index of one column.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Declares a drawdown measure over a single price column, which NB_MODULE exports as a Python
// function. The same length sets both the window for the highest price and the window for the mean
// of squares. Squaring makes deep falls dominate: with length 2 and closes 100, 100, 90, the last
// two drawdowns are 0 and -10, giving sqrt(100 / 2), about 7.07.
const Indicator UI{
    .name = "ui",
    .args =
        {
            column(),
            integer("length", 14),
            real("scalar", 100.0),
        },
    .doc = joined_doc("ui",
                      {
                          .title = "Ulcer Index. 하향 변동성 지표로 큰 하락폭을 강조.",
                          .about =
                              {
                                  "하락률 = scalar * (CLOSE - length 기간 최고가) / length 기간 최고가",
                                  "UI = sqrt(length 기간 하락률 제곱의 합 / length)",
                              },
                          .params =
                              {
                                  ":param str column: 입력 컬럼의 이름. 디폴트 \"CLOSE\"",
                                  ":param int length: 최고가와 평균의 기간. 디폴트 14",
                                  ":param float scalar: 하락률에 곱하는 배수. 디폴트 100.0",
                              },
                          .added = {"UI_14"},
                      }),
};

}  // namespace

// The name given here has to agree with the built module's file name, or the import fails.
NB_MODULE(_nenim, m) { define<UI>(m); }
