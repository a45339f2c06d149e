// tulvan.analysis.stock.ta.volatility._tebum: `donchian`, the Donchian channel of the highest high and the lowest low.

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

constexpr const char *HL[] = {"HIGH", "LOW"};

const Indicator DONCHIAN{
    .name = "donchian",
    .args =
        {
            columns(HL),
            integer("lower_length", 20),
            integer("upper_length", 20),
            integer("offset", 0),  // handed on like the others: a shift the caller asks for happens
        },
    .doc = joined_doc("donchian",
                      {
                          .title = "Donchian 채널 (DC)",
                          .about =
                              {
                                  "기간 중 최저가(하단선)와 최고가(상단선), 그 중간값(중간선)으로 만든 채널.",
                              },
                          .params =
                              {
                                  ":param list[str] columns: 고가, 저가 컬럼의 이름 리스트. 디폴트 [\"HIGH\", \"LOW\"]",
                                  ":param int lower_length: 하단선(최저가)의 기간. 디폴트 20",
                                  ":param int upper_length: 상단선(최고가)의 기간. 디폴트 20",
                                  ":param int offset: 결과를 미는 행의 수. 디폴트 0",
                              },
                          .added = {"DCL_20_20", "DCM_20_20", "DCU_20_20"},
                      }),
};

}  // namespace

NB_MODULE(_tebum, m) { define<DONCHIAN>(m); }
