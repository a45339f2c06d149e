// The indicators' documentation texts, built from the lines each row gives
// (see the declarations in indicator.hpp).

#include "tulvan_native/indicator.hpp"

#include <array>
#include <string>
#include <vector>

namespace tulvan::ta {

namespace {

// The lines every joined indicator's documentation shares.
constexpr char INPLACE_AND_RETURN_LINES[] =
    "    :param bool inplace: True면 입력 데이터프레임을 복사하지 않고 그대로 읽는다. 결과는 언제나 새\n"
    "      데이터프레임이고 입력 데이터프레임은 바뀌지 않는다. 디폴트는 False.\n"
    "    :return pd.DataFrame: 계산된 데이터 컬럼이 포함된 pandas 데이터프레임\n";
constexpr char EXAMPLE_HEADING[] =
    "\n"
    "\n"
    "    ##### 예제 코드\n";

template <typename Lines>
void append_lines(std::string &doc, const Lines &lines) {
    for (const char *line : lines) doc += *line ? std::string("    ") + line + "\n" : std::string("\n");
}

// A joined indicator's documentation up to its example: the title, the
// introducing lines (then a blank line), the line on df, the parameter lines,
// the fixed lines on inplace and the result, the lines under them, the heading.
std::string joined_head(const char *title, const std::vector<const char *> &about,
                        const std::vector<const char *> &params, const std::vector<const char *> &returned) {
    std::string doc = std::string("\n    ") + title + "\n\n";
    if (!about.empty()) {
        append_lines(doc, about);
        doc += "\n";
    }
    append_lines(doc, std::array{DOC_DF});
    append_lines(doc, params);
    doc += INPLACE_AND_RETURN_LINES;
    append_lines(doc, returned);
    return doc + EXAMPLE_HEADING;
}

}  // namespace

std::string columns_doc(const char *title, const char *introduction, std::initializer_list<const char *> param_lines) {
    std::vector<const char *> params{":param list[str] columns: 입력 컬럼들의 이름 문자열 리스트."};
    params.insert(params.end(), param_lines);
    return joined_head(title, {introduction}, params, {}) +
           "    from tulvan.data import daily_stock\n"
           "    from tulvan.analysis.stock.ta import *\n"
           "    df = daily_stock(\"005930\")\n"
           "    ";
}

std::string joined_doc(const char *name, const JoinedDoc &text) {
    std::string doc = joined_head(text.title, text.about, text.params, text.returned);
    const std::string prices =
        std::string(">>> df = tl.daily_stock(\"005930\", \"") + text.start + "\", \"" + text.end + "\")";
    append_lines(doc, std::array{DOC_IMPORT, prices.c_str()});
    const std::string arguments = text.arguments ? std::string(", ") + text.arguments : "";
    const std::string call = std::string("tl.") + name + "(df" + arguments + ")";
    doc += "    >>> " + call + ".columns[21:].tolist()\n";
    std::string listed;  // as the host prints a list of texts
    for (const char *column : text.added) listed += (listed.empty() ? "'" : ", '") + std::string(column) + "'";
    doc += "    [" + listed + "]\n";
    // The values depend on the day's data, so the text shows the call alone.
    if (text.ten_rows) doc += "    >>> " + call + ".iloc[-10:, 21:]  # 마지막 10일의 결과 컬럼\n";
    return doc + "    ";
}

std::string session_doc(const SessionDoc &doc) {
    std::string text = std::string(doc.title) + "\n\n";
    if (doc.description) append_lines(text, std::vector<const char *>{doc.description, ""});
    append_lines(text, doc.params);
    append_lines(text, std::vector<const char *>{doc.returns, "", "##### 예제 코드"});
    append_lines(text, doc.session);
    return text + "    ";
}

}  // namespace tulvan::ta
