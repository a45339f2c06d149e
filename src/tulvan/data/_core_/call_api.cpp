// call_api: one request to the market-data service, its credentials first,
// and its reply as a table, formatted by a column table when one is given.

#include "_core_.hpp"

#include "tulvan_native/errors.hpp"
#include "tulvan_native/host.hpp"

namespace tulvan::data_core {

namespace {

// A service path resolved against API_URL must stay on that host: a url with a
// scheme or a network location would send the credentials elsewhere.
void refuse_foreign_url(const Call &call, nb::handle url) {
    nb::object parts = call.global("urlsplit")(url);
    if (is_true(parts.attr("scheme")) || is_true(parts.attr("netloc")))
        raise(PyExc_ValueError, format("url=\"{}\" : 서비스 경로만 허용되며 scheme이나 host를 포함할 수 없음", url));
}

// "POST /stock/m001/hist_info -> 503 text/html; jcode=005930, sdate=20240110, edate=20240102": the
// request a reply answered, so that its error can be placed; the credentials stay out. None for an
// answer that is not requests' (a test's stand-in).
nb::object request_note(nb::handle url, nb::handle response, nb::handle form_map) {
    nb::object status = nb::getattr(response, "status_code", nb::none());
    nb::object headers = nb::getattr(response, "headers", nb::none());
    if (status.is_none() || headers.is_none()) return nb::none();
    nb::object content_type = headers.attr("get")("Content-Type");
    // its media type: the parameters (a charset) tell nothing here
    nb::object media_type =
        content_type.is_none() ? nb::str("(no content type)")
                               : nb::borrow<nb::tuple>(nb::str(content_type).attr("partition")(";"))[0].attr("strip")();
    nb::str note = format("POST {} -> {} {}", url, status, media_type);
    nb::list fields;
    for (const auto &[key, value] : dict_items(form_map))
        if (!key.equal(nb::str("cust_id")) && !key.equal(nb::str("auth_key")))
            fields.append(format("{}={}", key, value));
    if (nb::len(fields) == 0) return note;
    return format("{}; {}", note, nb::str(", ").attr("join")(fields));
}

// The table of the reply, formatted when a column table is given.
nb::object table_of_reply(Call &call, nb::handle response) {
    auto [url, payload, column_info, sort_key, ascending, preprocessing_1, preprocessing_2] = call.args<7>();
    nb::object table = reply_table(call, response);
    if (column_info.is_none()) return table;
    return call.global("format_columns")(table,
                                         nb::arg("column_info") = column_info,
                                         nb::arg("sort_key") = sort_key,
                                         nb::arg("ascending") = ascending,
                                         nb::arg("preprocessing_1") = preprocessing_1,
                                         nb::arg("preprocessing_2") = preprocessing_2);
}

nb::object call_api(Call &call) {
    nb::handle url = call[0], payload = call[1];
    refuse_foreign_url(call, url);

    const auto credentials = unpack(call.global("get_api")(), 2);
    nb::dict form_map;
    form_map["cust_id"] = credentials[0];
    form_map["auth_key"] = credentials[1];
    form_map.attr("update")(payload);

    nb::object full_url = request_url(call, url);
    // post follows no redirect and has read the whole body in time (see _core_.cpp)
    nb::object response =
        call.global("post")(full_url, nb::arg("data") = form_map, nb::arg("timeout") = call.global("API_TIMEOUT"));
    try {
        return table_of_reply(call, response);
    } catch (...) {
        // the error keeps its type and text; a note says which request the reply answered, at best:
        // a form whose key or value fails to compare or format leaves the error without it
        nb::python_error error = python_error_in_flight(call.name());
        try {
            nb::object note = request_note(url, response, form_map);
            if (!note.is_none()) error.value().attr("add_note")(note);
        } catch (const nb::python_error &) {
        }
        throw error;
    }
}

}  // namespace

const Spec call_api_spec{
    .name = "call_api",
    .params =
        {
            {"url", "str", Type::Str},
            {"payload", "Dict[str, str]", Type::Dict, empty_dict_default},
            {"column_info", "Optional[List[Tuple[str, str, Any]]]", Type::List, none_default},
            {"sort_key", "Optional[Union[str, List[str]]]", Type::Any, none_default},
            {"ascending", "bool", Type::Any, true_default},
            {"preprocessing_1", "Optional[Callable]", Type::Any, none_default},
            {"preprocessing_2", "Optional[Callable]", Type::Any, none_default},
        },
    .returns = "pd.DataFrame",
    .doc = R"(시장 데이터 서비스 API 호출 함수

:param str url: 세부 API 주소
:param Dict[str, str] payload: 입력인수
:param Optional[List[Tuple[str, str, Any]]] column_info: 데이터프레임 컬럼 정보 딕셔너리
:param Optional[Union[str, List[str]]] sort_key: 정렬 기준 컬럼 이름 문자열 또는 문자열 리스트
:param bool ascending: 정렬 순서, True이면 상승
:param Callable preprocessing_1: 1번 전처리
:param Callable preprocessing_2: 2번 전처리
:return pd.DataFrame: 데이터프레임
)",
    .body = call_api,
};

}  // namespace tulvan::data_core
