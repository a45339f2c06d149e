// tulvan.analysis.stock.ta.statistics._entropy: `entropy`, the rolling entropy of one column,
// written into the table under the library's own name for it ("ENTP_10").

#include "tulvan_native/indicator.hpp"

using namespace tulvan::ta;

namespace {

const Indicator ENTROPY{
    .name = "entropy",
    .args = {column(), integer("length", 10)},
    .shape = Shape::Named,
    .doc = session_doc({
        .title = "이동 엔트로피(Entropy)",
        .description = "최근 length개 값 각각의 비중으로 계산한 정보 엔트로피(밑 2). 값이 고르게 퍼져 있을수록 크다.",
        .params =
            {
                DOC_DF,
                DOC_COLUMN,
                ":param int length: 이동 구간의 행 수. 디폴트 10",
                DOC_INPLACE_WRITTEN,
            },
        .returns = ":return pd.DataFrame: pandas-ta가 붙인 이름(디폴트 \"ENTP_10\")의 결과 컬럼이 추가된 데이터프레임",
        .session =
            {DOC_IMPORT, DOC_PRICES, ">>> df = tl.entropy(df)", ">>> df[[\"DATE\", \"CLOSE\", \"ENTP_10\"]].tail()"},
    }),
};

}  // namespace

NB_MODULE(_entropy, m) { define<ENTROPY>(m); }
