// tulvan.analysis.stock.ta.trend._sotis: `aroon`, the Aroon lines and oscillator.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

// Describes `aroon` over high and low and registers it on load; the result has three columns, the
// down line first.
constexpr const char *HL[] = {"HIGH", "LOW"};

// With length 10, a high 3 rows back gives 100 * (1 - 3/10) = 70 and a low 8 rows back gives 20,
// so the oscillator is 70 - 20 = 50.
const Indicator AROON{
    .name = "aroon",
    .args =
        {
            columns(HL),
            integer("length", 10),
            integer("scalar", 100),
        },
    .doc = joined_doc("aroon",
                      {
                          .title = "Aroon 오실레이터 (Aroon Oscillator)",
                          .params =
                              {
                                  ":param list[str] columns: 고가, 저가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\"]",
                                  ":param int length: 최고가와 최저가를 찾는 기간. 디폴트 10",
                                  ":param int scalar: 결과에 곱하는 배수. 디폴트 100",
                              },
                          .added = {"AROOND_10", "AROONU_10", "AROONOSC_10"},
                      }),
};

}  // namespace

NB_MODULE(_sotis, m) { define<AROON>(m); }
