// call_api: one request to the market-data service, its credentials first,
// and its reply as a table, formatted by a column table when one is given.

#include "_core_.hpp"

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

nb::object call_api(Call &call) {
    auto [url, payload, column_info, sort_key, ascending, preprocessing_1, preprocessing_2] = call.args<7>();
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
    nb::object table = reply_table(call, response);
    if (column_info.is_none()) return table;
    return call.global("format_columns")(table,
                                         nb::arg("column_info") = column_info,
                                         nb::arg("sort_key") = sort_key,
                                         nb::arg("ascending") = ascending,
                                         nb::arg("preprocessing_1") = preprocessing_1,
                                         nb::arg("preprocessing_2") = preprocessing_2);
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
