// tulvan.analysis.stock.ta.statistics._mesam: `mad`, the rolling mean absolute deviation of one column,
// written into the table under the library's own name for it ("MAD_30").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator MAD{
    .name = "mad",
    .args = {column(), integer("length", 30)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 평균절대편차 (Rolling Mean Absolute Deviation)",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 30",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"MAD_30\")의 결과 컬럼이 추가된 데이터프레임",
        .session = {DOC_IMPORT, DOC_PRICES, ">>> df = tl.mad(df)", ">>> df[[\"DATE\", \"CLOSE\", \"MAD_30\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_mesam, m) { define<MAD>(m); }
