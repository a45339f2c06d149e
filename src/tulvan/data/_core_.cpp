// tulvan.data._core_: the one gateway to the market-data service.
//
// call_api posts a request form (credentials first) and turns the JSON reply
// into a table; format_columns renames, converts, types, orders and sorts that
// table by a column table.

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/table.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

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

// ---------------------------------------------------------------- the answer

using Clock = std::chrono::steady_clock;

// Each read asks for this much and returns whatever has arrived, so a large
// size costs nothing against a server that trickles.
constexpr int BODY_CHUNK = 1 << 16;

// The body is read beneath requests' own body reader, so the transport's errors
// become requests' errors as that reader turns them, except that running out
// of time is requests' ReadTimeout wherever it happens.
constexpr std::pair<const char *, const char *> BODY_ERRORS[] = {
    {"ReadTimeoutError", "ReadTimeout"},
    {"ProtocolError", "ChunkedEncodingError"},
    {"DecodeError", "ContentDecodingError"},
    {"SSLError", "SSLError"},
};

[[noreturn]] void raise_instance(nb::handle error) {
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw nb::python_error();
}

[[noreturn]] void raise_as_client_error(const Call &call, nb::handle response, nb::python_error &error) {
    nb::object transport = call.global("urllib3_exceptions"), client = call.global("requests_exceptions");
    for (auto [transport_name, client_name] : BODY_ERRORS) {
        if (!error.matches(transport.attr(transport_name))) continue;
        nb::object translated = client.attr(client_name)(error.value(), nb::arg("request") = response.attr("request"));
        PyException_SetCause(translated.ptr(), error.value().inc_ref().ptr());
        raise_instance(translated);
    }
    throw;
}

// The socket's timeout bounds each wait for data: no wait may outlast the deadline.
void limit_next_wait(nb::handle raw, double seconds) {
    nb::object connection = raw.attr("connection");  // None once the body is complete
    if (connection.is_none()) return;
    nb::object socket = connection.attr("sock");
    if (!socket.is_none()) socket.attr("settimeout")(seconds);
}

// The whole body, decoded, read in chunks against the deadline.
nb::bytes read_body(const Call &call, nb::handle response, Clock::time_point deadline) {
    nb::object raw = response.attr("raw");
    nb::list chunks;
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0)
            raise_instance(call.global("requests_exceptions").attr("ReadTimeout")(
                format("{}: the answer did not arrive within the read limit", response.attr("url")),
                nb::arg("request") = response.attr("request")));
        nb::object chunk;
        try {
            limit_next_wait(raw, left);
            chunk = raw.attr("read1")(BODY_CHUNK, nb::arg("decode_content") = true);
        } catch (nb::python_error &error) {
            raise_as_client_error(call, response, error);
        }
        if (chunk.is_none() || nb::len(chunk) == 0) break;
        chunks.append(chunk);
    }
    return nb::borrow<nb::bytes>(nb::bytes("").attr("join")(chunks));
}

// requests calls this hook with every answer once its headers are in, before
// anything else reads the body (requests reads a redirect's body itself, with no
// deadline, even when it follows none). It reads the whole body within the read
// limit, counted from the sending of the request, and leaves it where requests
// keeps a body it has read: response.content, one contiguous bytes object.
nb::object read_answer(Call &call) {
    auto [response, timeout, stream, verify, cert, proxies] = call.args<6>();
    const double read_limit = nb::cast<double>(unpack(timeout, 2)[1]);
    const double waited = nb::cast<double>(response.attr("elapsed").attr("total_seconds")());
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(read_limit - waited));
    try {
        response.attr("_content") = read_body(call, response, deadline);
    } catch (...) {
        response.attr("close")();
        throw;
    }
    response.attr("_content_consumed") = true;
    return nb::borrow(response);
}

// Called by requests with the keywords of its send; only the timeout is read.
const Spec read_answer_spec{
    .name = "_read_answer",
    .params =
        {
            {"response"},
            {"timeout"},
            {"stream", nullptr, Type::Any, none_default},
            {"verify", nullptr, Type::Any, none_default},
            {"cert", nullptr, Type::Any, none_default},
            {"proxies", nullptr, Type::Any, none_default},
        },
    .body = read_answer,
};

// The service reply in the body that read_answer left in response.content, by
// requests' own JSON reader: a body that is not JSON fails with its error,
// whatever the status.
nb::object service_reply(nb::handle response) { return response.attr("json")(); }

// ---------------------------------------------------------------- call_api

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

    nb::object full_url = call.global("urljoin")(call.global("API_URL"), url);
    // post follows no redirect and has read the whole body in time (see the module set-up)
    nb::object response = call.global("post")(full_url, nb::arg("data") = form_map,
                                              nb::arg("timeout") = call.global("API_TIMEOUT"));
    nb::object reply = service_reply(response);

    if (!is_true(reply["success"])) {
        nb::str message_key("message");
        raise_general(contains(reply, message_key) ? nb::object(reply[message_key]) : nb::none());
    }

    nb::object table = call.global("pd").attr("DataFrame")(reply["results"]);
    if (is_true(table.attr("empty"))) raise(PyExc_ValueError, "데이터 없음");
    if (column_info.is_none()) return table;
    return call.global("format_columns")(table, nb::arg("column_info") = column_info,
                                         nb::arg("sort_key") = sort_key, nb::arg("ascending") = ascending,
                                         nb::arg("preprocessing_1") = preprocessing_1,
                                         nb::arg("preprocessing_2") = preprocessing_2);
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

bool has_column(nb::handle df, nb::handle name) { return contains(df.attr("columns"), name); }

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
    auto [df, column_info, sort_key, ascending, preprocessing_1, preprocessing_2] = call.args<6>();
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
    nb::object source = nb::borrow(df);
    nb::list shadowed;
    for (auto [code, name] : rename_map)
        if (has_column(source, name) && !rename_map.contains(name)) shadowed.append(name);
    if (nb::len(shadowed)) source = source.attr("drop")(nb::arg("columns") = shadowed);

    // rename copies, so neither the hooks nor a failure touch the caller's table
    nb::object table = source.attr("rename")(nb::arg("columns") = rename_map);
    if (!preprocessing_1.is_none()) preprocessing_1(table);
    for (nb::handle name : codeless) set_column(table, name, nb::none());
    nb::dict conversion_map = nb::borrow<nb::dict>(type_map.attr("copy")());
    if (!preprocessing_2.is_none()) preprocessing_2(table);

    for (auto [name, type] : type_map) {
        const bool is_datetime = type.is(datetime_type), is_time = type.is(time_type);
        if (!is_datetime && !is_time) continue;
        if (is_datetime && name.equal(nb::str("DATE"))) {
            set_column(table, "DATE", parse_dates(call, table["DATE"]));
        } else if (is_datetime && name.equal(nb::str("DATETIME"))) {
            convert_datetime(call, table);
        } else if (is_time && name.equal(nb::str("TIME"))) {
            if (!has_column(table, "DATETIME") || !test(call, "is_datetime64_any_dtype", table["DATETIME"]))
                raise_general("TIME 열을 처리할 수 없음.");
            set_column(table, "TIME", table["DATETIME"].attr("dt").attr("time"));
        } else {
            raise_general(DATETIME_NAME_ERROR);
        }
        conversion_map.attr("pop")(name);
    }

    for (auto [name, type] : conversion_map)
        if (!has_column(table, name)) set_column(table, name, nb::none());
    table = table.attr("astype")(conversion_map);
    table = table[column_order];
    if (!sort_key.is_none())
        table = table.attr("sort_values")(sort_key, nb::arg("ascending") = ascending, nb::arg("kind") = "stable");
    return table.attr("reset_index")(nb::arg("drop") = true);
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
        .from("requests", {"post"})
        // the body is read beneath requests' reader: its errors are translated here
        .import("requests.exceptions", "requests_exceptions")
        .import("urllib3.exceptions", "urllib3_exceptions");

    // Loading this module silences every warning of the process, as the package always has.
    module.global("warnings").attr("filterwarnings")("ignore");

    // requests' post with two options bound: a redirect is never followed, so the form never
    // leaves the configured host (its own body is the answer), and the hook reads every body
    // against the read limit
    nb::dict hooks;
    hooks["response"] = module.function(read_answer_spec);
    module.set("post", nb::module_::import_("functools").attr("partial")(
                           module.global("post"), nb::arg("allow_redirects") = false, nb::arg("hooks") = hooks));
    module.set("API_URL", api_url());
    // seconds: (to connect, for the whole answer); see read_answer
    module.set("API_TIMEOUT", nb::make_tuple(seconds_setting("TULVAN_CONNECT_TIMEOUT", 10.0),
                                             seconds_setting("TULVAN_READ_TIMEOUT", 60.0)));
    module.def({&call_api_spec, &format_columns_spec});
    module.all({"call_api", "format_columns"});
}
