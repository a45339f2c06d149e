// tulvan.data._core_: the one gateway to the market-data service.
//
// call_api posts a request form (credentials first) and turns the JSON reply
// into a table; format_columns renames, converts, types, orders and sorts that
// table by a column table.

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/table.hpp"

#include <cstdlib>
#include <string>

namespace nb = nanobind;
using namespace tulvan;

namespace {

// ---------------------------------------------------------------- settings

// "https://" + TULVAN_API_HOST. Unset, the host lies under the reserved
// .invalid domain, so every request fails at once with a connection error.
nb::str api_url() {
    const char *host = std::getenv("TULVAN_API_HOST");
    return nb::str((std::string("https://") + (host && *host ? host : "market-data.invalid")).c_str());
}

// Seconds, from the environment; a value that is not a positive number is refused at load.
double seconds_setting(const char *name, double fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text) return fallback;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value > 0)) {
        PyErr_Format(PyExc_ValueError, "%s must be a positive number of seconds, got '%s'", name, text);
        throw nb::python_error();
    }
    return value;
}

// ---------------------------------------------------------------- call_api

// A service path resolved against API_URL must stay on that host: a url with a
// scheme or a network location would send the credentials elsewhere.
void refuse_foreign_url(const Call &call, nb::handle url) {
    nb::object parts = call.global("urlsplit")(url);
    if (is_true(parts.attr("scheme")) || is_true(parts.attr("netloc")))
        raise(PyExc_ValueError, format("url=\"{}\" : 서비스 경로만 허용되며 scheme이나 host를 포함할 수 없음", url));
}

nb::object call_api(Call &call) {
    nb::handle url = call[0], payload = call[1], column_info = call[2];
    refuse_foreign_url(call, url);

    const auto credentials = unpack(call.global("get_api")(), 2);
    nb::dict form_map;
    form_map["cust_id"] = credentials[0];
    form_map["auth_key"] = credentials[1];
    form_map.attr("update")(payload);

    nb::object full_url = call.global("urljoin")(call.global("API_URL"), url);
    nb::object response = call.global("post")(full_url, nb::arg("data") = form_map,
                                              nb::arg("timeout") = call.global("API_TIMEOUT"));
    nb::object reply = response.attr("json")();

    if (!is_true(reply["success"])) {
        nb::object message = nb::none();
        if (PySequence_Contains(reply.ptr(), nb::str("message").ptr()) == 1) message = reply["message"];
        if (PyErr_Occurred()) throw nb::python_error();
        raise_general(message);
    }

    nb::object table = call.global("pd").attr("DataFrame")(reply["results"]);
    if (is_true(table.attr("empty"))) raise(PyExc_ValueError, "데이터 없음");
    if (column_info.is_none()) return table;
    return call.global("format_columns")(table, nb::arg("column_info") = column_info,
                                         nb::arg("sort_key") = call[3], nb::arg("ascending") = call[4],
                                         nb::arg("preprocessing_1") = call[5], nb::arg("preprocessing_2") = call[6]);
}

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

// ---------------------------------------------------------------- format_columns

const char *const DATETIME_NAME_ERROR = "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함.";

bool has_column(nb::handle df, nb::handle name) {
    const int found = PySequence_Contains(nb::object(df.attr("columns")).ptr(), name.ptr());
    if (found < 0) throw nb::python_error();
    return found == 1;
}

bool has_column(nb::handle df, const char *name) { return has_column(df, nb::str(name)); }

bool test(const Call &call, const char *test_name, nb::handle column) {
    return is_true(call.global(test_name)(column));
}

// Eight digits year-month-day, whether the column holds text or numbers.
nb::object parse_dates(const Call &call, nb::handle column) {
    nb::object text = test(call, "is_string_dtype", column) ? nb::borrow(column) : column.attr("astype")(nb::str("str"));
    return call.global("pd").attr("to_datetime")(text);
}

// The service's time of day, HHMMSSxx: drop the last two digits, restore the
// leading zero of a one-digit hour.
nb::object time_part(nb::handle column) {
    return column.floor_div(nb::int_(100)).attr("astype")(nb::str("str")).attr("str").attr("zfill")(6);
}

void convert_datetime(const Call &call, nb::handle df) {
    nb::object pd = call.global("pd");
    if (!has_column(df, "DATE")) {
        set_column(df, "DATETIME", pd.attr("to_datetime")(time_part(df["DATETIME"]), nb::arg("format") = "%H%M%S"));
        return;
    }
    if (test(call, "is_string_dtype", df["DATE"])) set_column(df, "DATE", pd.attr("to_datetime")(df["DATE"]));
    if (test(call, "is_string_dtype", df["DATETIME"])) set_column(df, "DATETIME", df["DATETIME"].attr("astype")(nb::str("int64")));

    nb::object date = df["DATE"];
    nb::object date_part;
    if (test(call, "is_datetime64_any_dtype", date))
        date_part = date.attr("dt").attr("strftime")("%Y%m%d");
    else if (test(call, "is_integer_dtype", date))
        date_part = parse_dates(call, date).attr("dt").attr("strftime")("%Y%m%d");
    else
        raise_general("DATETIME 열을 처리할 수 없음.");
    set_column(df, "DATETIME", pd.attr("to_datetime")(date_part + time_part(df["DATETIME"]), nb::arg("format") = "%Y%m%d%H%M%S"));
}

nb::object format_columns(Call &call) {
    nb::handle column_info = call[1], sort_key = call[2];
    nb::handle preprocessing_1 = call[4], preprocessing_2 = call[5];
    nb::object datetime_type = call.global("datetime").attr("datetime");
    nb::object time_type = call.global("datetime").attr("time");

    nb::list column_order;
    nb::dict rename_map, type_map;
    nb::list codeless;
    for (nb::handle entry : column_info) {
        const auto parts = unpack(entry, 3);
        const nb::object &code = parts[0], &name = parts[1], &type = parts[2];
        // one output column per entry: a repeated name would come out several times
        if (type_map.contains(name)) raise(PyExc_ValueError, format("column_info: 열 이름 {!r} 이(가) 중복됨", name));
        column_order.append(name);
        if (is_true(code)) rename_map[code] = name;
        else codeless.append(name);
        type_map[name] = type;
    }

    // A reply field already bearing the name that a renamed field takes lies
    // outside the column table; kept, the output would hold that column twice.
    nb::object source = nb::borrow(call[0]);
    nb::list shadowed;
    for (auto [code, name] : rename_map)
        if (has_column(source, name) && !rename_map.contains(name)) shadowed.append(name);
    if (nb::len(shadowed)) source = source.attr("drop")(nb::arg("columns") = shadowed);

    // rename copies, so neither the hooks nor a failure touch the caller's table
    nb::object df = source.attr("rename")(nb::arg("columns") = rename_map);
    if (!preprocessing_1.is_none()) preprocessing_1(df);
    for (nb::handle name : codeless) set_column(df, name, nb::none());
    nb::dict conversion_map = nb::borrow<nb::dict>(type_map.attr("copy")());
    if (!preprocessing_2.is_none()) preprocessing_2(df);

    for (auto [name, type] : type_map) {
        const bool is_datetime = type.is(datetime_type), is_time = type.is(time_type);
        if (!is_datetime && !is_time) continue;
        if (is_datetime && name.equal(nb::str("DATE"))) {
            set_column(df, "DATE", parse_dates(call, df["DATE"]));
        } else if (is_datetime && name.equal(nb::str("DATETIME"))) {
            convert_datetime(call, df);
        } else if (is_time && name.equal(nb::str("TIME"))) {
            if (!has_column(df, "DATETIME") || !test(call, "is_datetime64_any_dtype", df["DATETIME"]))
                raise_general("TIME 열을 처리할 수 없음.");
            set_column(df, "TIME", df["DATETIME"].attr("dt").attr("time"));
        } else {
            raise_general(DATETIME_NAME_ERROR);
        }
        conversion_map.attr("pop")(name);
    }

    for (auto [name, type] : conversion_map)
        if (!has_column(df, name)) set_column(df, name, nb::none());
    df = df.attr("astype")(conversion_map);
    df = df[column_order];
    if (!sort_key.is_none())
        df = df.attr("sort_values")(sort_key, nb::arg("ascending") = call[3], nb::arg("kind") = "stable");
    return df.attr("reset_index")(nb::arg("drop") = true);
}

const Spec format_columns_spec{
    .name = "format_columns",
    .params =
        {
            {"df", "pd.DataFrame"},
            {"column_info", "List[Tuple[str, str, Any]]", Type::List},
            {"sort_key", "Optional[Union[str, List[str]]]", Type::Any, none_default},
            {"ascending", "bool", Type::Any, true_default},
            {"preprocessing_1", "Optional[Callable]", Type::Any, none_default},
            {"preprocessing_2", "Optional[Callable]", Type::Any, none_default},
        },
    .returns = "pd.DataFrame",
    .doc = R"(데이터프레임의 컬럼 이름과 데이터 타입을 변형

:param pd.DataFrame df: 입력 데이터프레임
:param List[Tuple[str, str, Any]] column_info: 원소가 (응답 컬럼 이름, 새 컬럼 이름, 새 데이터 타입) 튜플인 리스트
:param Optional[Union[str, List[str]]] sort_key: 정렬 기준 컬럼 이름 문자열 또는 문자열 리스트. None이면 정렬하지 않음. 디폴트는 None
:param bool ascending: 정렬 순서. True 면 증가순, False 면 감소순, 디폴트는 True
:param Callable preprocessing_1: 1번 전처리
:param Callable preprocessing_2: 2번 전처리
:return pd.DataFrame: 출력 데이터프레임
)",
    .body = format_columns,
};

}  // namespace

NB_MODULE(_core_, m) {
    Module module(m);
    module.import("datetime")
        .import("warnings")
        .from("collections", {"OrderedDict"})
        .from("typing", {"Any", "Callable", "Dict", "List", "Optional", "Tuple", "Union"})
        .from("urllib.parse", {"urljoin", "urlsplit"})
        .import("pandas", "pd")
        .from("tulvan.api", {"get_api"})
        .from("pandas.api.types", {"is_datetime64_any_dtype", "is_integer_dtype", "is_string_dtype"})
        .from("requests", {"post"});

    // Loading this module silences every warning of the process, as the package always has.
    module.global("warnings").attr("filterwarnings")("ignore");

    module.set("API_URL", api_url());
    // (connect, read) seconds for every request
    module.set("API_TIMEOUT", nb::make_tuple(seconds_setting("TULVAN_CONNECT_TIMEOUT", 10.0),
                                             seconds_setting("TULVAN_READ_TIMEOUT", 60.0)));
    module.def({&call_api_spec, &format_columns_spec});
    module.all({"call_api", "format_columns"});
}
