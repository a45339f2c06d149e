// tulvan.data._core_: the one gateway to the market-data service.
//
// call_api posts a request form (credentials first) and turns the JSON reply
// into a table; format_columns renames, converts, types, orders and sorts that
// table by a column table.

#include "tulvan_native/host.hpp"
#include "tulvan_native/module.hpp"
#include "tulvan_native/table.hpp"
#include "yyjson/yyjson.h"

#include <nanobind/ndarray.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------- numpy arrays

// A new numpy array of `size` items, and where to write them.
template <typename T>
std::pair<nb::object, T *> new_array(std::size_t size) {
    T *items = new T[size];
    nb::capsule owner(items, [](void *p) noexcept { delete[] static_cast<T *>(p); });
    return {nb::ndarray<nb::numpy, T, nb::ndim<1>>(items, {size}, owner).cast(), items};
}

// The items of a one-dimensional numpy array, strides and all.
template <typename T>
auto items_of(nb::handle array) {
    return nb::cast<nb::ndarray<const T, nb::ndim<1>, nb::device::cpu>>(array);
}

// ---------------------------------------------------------------- the reply table

// The body that read_answer left in response.content becomes the table either
// straight from a strict JSON reader's values, column by column, with no Python
// object per record, or the way the reply is read in general: requests' own
// JSON reader, the service's success and emptiness rules, pd.DataFrame of the
// records. The first road is taken only where both give the very same table,
// so which one was taken can never show.

using Document = std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)>;

std::string_view text_of(yyjson_val *value) { return {yyjson_get_str(value), yyjson_get_len(value)}; }

// One field of the records, over all of them: which kinds of value it holds.
struct Field {
    std::string_view key;
    bool null = false, integer = false, real = false, truth = false, text = false;

    // False for a value that is not a plain scalar as pandas holds it: a nested
    // value, or an integer past int64 (pandas makes those uint64 or objects).
    // Raw marks a number past int64 or double, which Python reads otherwise.
    bool note(yyjson_val *value) {
        switch (yyjson_get_type(value)) {
            case YYJSON_TYPE_NULL: null = true; return true;
            case YYJSON_TYPE_BOOL: truth = true; return true;
            case YYJSON_TYPE_STR: text = true; return true;
            case YYJSON_TYPE_NUM:
                if (yyjson_is_real(value)) real = true;
                else if (yyjson_is_sint(value) || yyjson_get_uint(value) <= INT64_MAX) integer = true;
                else return false;
                return true;
            default: return false;
        }
    }

    // The column pd.DataFrame(records) makes of these kinds: integers alone stay
    // int64, numbers with a null become float64 (NaN), truth values alone bool;
    // texts, truth values with a null and nulls alone are objects.
    enum class Column { Int64, Float64, Bool, Object };
    Column column() const {
        if (text || (truth && null) || !(integer || real || truth)) return Column::Object;
        if (truth) return Column::Bool;
        return real || null ? Column::Float64 : Column::Int64;
    }

    // Texts, truth values and numbers mixed in one field make objects of several
    // kinds, left to pandas' own reading.
    bool mixed() const { return (integer || real) + truth + text > 1; }
};

// The records of a reply {"success": true, "results": [...]} whose other
// members are scalars that Python reads alike (nothing nested, no number past
// 64 bits). Of a repeated member the last counts, as in Python.
yyjson_val *successful_records(yyjson_val *root) {
    if (!yyjson_is_obj(root)) return nullptr;
    yyjson_val *success = nullptr, *results = nullptr;
    std::size_t index, count;
    yyjson_val *key, *value;
    yyjson_obj_foreach(root, index, count, key, value) {
        const std::string_view name = text_of(key);
        if (name == "results") results = value;
        else if (yyjson_is_ctn(value) || yyjson_is_raw(value)) return nullptr;
        else if (name == "success") success = value;
    }
    if (!yyjson_is_true(success) || !yyjson_is_arr(results)) return nullptr;
    return results;
}

// The fields of regular records: at least one record, every record an object
// with the first one's keys in its order, every value a plain scalar, one kind
// of value per field besides null. Anything else: nothing. (A key that every
// record repeats makes a column per place; the last one is kept, as Python
// keeps the last value, in the first one's place.)
std::optional<std::vector<Field>> regular_fields(yyjson_val *records) {
    yyjson_val *first = yyjson_arr_get_first(records);
    if (!yyjson_is_obj(first) || yyjson_obj_size(first) == 0) return {};
    std::vector<Field> fields;
    std::size_t index, count;
    yyjson_val *key, *value;
    yyjson_obj_foreach(first, index, count, key, value) fields.push_back({text_of(key)});

    std::size_t row, rows;
    yyjson_val *record;
    yyjson_arr_foreach(records, row, rows, record) {
        if (!yyjson_is_obj(record) || yyjson_obj_size(record) != fields.size()) return {};
        yyjson_obj_foreach(record, index, count, key, value) {
            Field &field = fields[index];
            if (text_of(key) != field.key || !field.note(value)) return {};
        }
    }
    if (std::ranges::any_of(fields, &Field::mixed)) return {};
    return fields;
}

// One column being filled, row by row, from the reader's values.
class ColumnBuilder {
public:
    ColumnBuilder(Field::Column kind, std::size_t rows) : kind_(kind) {
        switch (kind) {
            case Field::Column::Int64: std::tie(values_, ints_) = new_array<std::int64_t>(rows); break;
            case Field::Column::Float64: std::tie(values_, reals_) = new_array<double>(rows); break;
            case Field::Column::Bool: std::tie(values_, truths_) = new_array<bool>(rows); break;
            case Field::Column::Object: values_ = nb::steal(PyList_New(static_cast<Py_ssize_t>(rows))); break;
        }
        if (!values_.is_valid()) throw nb::python_error();
    }

    void set(std::size_t row, yyjson_val *value) {
        switch (kind_) {
            case Field::Column::Int64: ints_[row] = yyjson_get_sint(value); break;
            case Field::Column::Float64:
                reals_[row] = yyjson_is_null(value)   ? std::nan("")
                              : yyjson_is_real(value) ? yyjson_get_real(value)
                                                      : static_cast<double>(yyjson_get_sint(value));
                break;
            case Field::Column::Bool: truths_[row] = yyjson_get_bool(value); break;
            case Field::Column::Object: PyList_SET_ITEM(values_.ptr(), row, object_of(value).release().ptr()); break;
        }
    }

    // A numpy array; pandas reads one of objects as it reads the records' values.
    nb::object values(const Call &call) const {
        if (kind_ != Field::Column::Object) return values_;
        return call.global("np").attr("array")(values_, nb::arg("dtype") = "object");
    }

private:
    static nb::object object_of(yyjson_val *value) {
        if (yyjson_is_str(value)) return nb::str(yyjson_get_str(value), yyjson_get_len(value));
        if (yyjson_is_bool(value)) return nb::bool_(yyjson_get_bool(value));
        return nb::none();
    }

    Field::Column kind_;
    nb::object values_;
    std::int64_t *ints_ = nullptr;
    double *reals_ = nullptr;
    bool *truths_ = nullptr;
};

nb::object build_table(const Call &call, yyjson_val *records, const std::vector<Field> &fields) {
    const std::size_t rows = yyjson_arr_size(records);
    std::vector<ColumnBuilder> columns;
    columns.reserve(fields.size());
    for (const Field &field : fields) columns.emplace_back(field.column(), rows);

    std::size_t row, count, index, width;
    yyjson_val *record, *key, *value;
    yyjson_arr_foreach(records, row, count, record) {
        yyjson_obj_foreach(record, index, width, key, value) columns[index].set(row, value);
    }

    nb::dict table;
    for (std::size_t i = 0; i < fields.size(); ++i)
        table[nb::str(fields[i].key.data(), fields[i].key.size())] = columns[i].values(call);
    // the arrays are new and the table's alone: no copy
    return call.global("pd").attr("DataFrame")(table, nb::arg("copy") = false);
}

// requests decodes the body by the charset of its Content-Type, and without one
// by the first bytes, as UTF-8 for every body that the reader accepts.
bool decoded_as_utf8(nb::handle response) {
    nb::object encoding = nb::getattr(response, "encoding", nb::none());
    if (encoding.is_none()) return true;
    if (!nb::isinstance<nb::str>(encoding)) return false;
    nb::object name = encoding.attr("lower")();
    return name.equal(nb::str("utf-8")) || name.equal(nb::str("utf8")) || name.equal(nb::str("utf_8"));
}

// The table of a successful reply with regular records, read straight from the
// body; an invalid object for any other body.
nb::object table_from_body(const Call &call, nb::handle response) {
    nb::object content = nb::getattr(response, "content", nb::none());
    if (!nb::isinstance<nb::bytes>(content) || !decoded_as_utf8(response)) return {};
    nb::bytes body = nb::borrow<nb::bytes>(content);

    Document document(nullptr, yyjson_doc_free);
    yyjson_val *records = nullptr;
    std::optional<std::vector<Field>> fields;
    {
        nb::gil_scoped_release unlocked;  // the body is held above; nothing here touches Python
        // strict RFC 8259, as Python reads it; numbers past 64 bits come raw
        document.reset(yyjson_read_opts(const_cast<char *>(body.c_str()), body.size(), YYJSON_READ_BIGNUM_AS_RAW,
                                        nullptr, nullptr));
        if (document) records = successful_records(yyjson_doc_get_root(document.get()));
        if (records) fields = regular_fields(records);
    }
    if (!fields) return {};
    return build_table(call, records, *fields);
}

// The service reply by requests' own JSON reader: a body that is not JSON fails
// with its error, whatever the status.
nb::object service_reply(nb::handle response) { return response.attr("json")(); }

// The records of the reply as a table; the service's failure message, or
// "데이터 없음" for a reply without rows or fields.
nb::object reply_table(const Call &call, nb::handle response) {
    if (nb::object table = table_from_body(call, response); table.is_valid()) return table;

    nb::object reply = service_reply(response);
    if (!is_true(reply["success"])) {
        nb::str message_key("message");
        raise_general(contains(reply, message_key) ? nb::object(reply[message_key]) : nb::none());
    }
    nb::object table = call.global("pd").attr("DataFrame")(reply["results"]);
    if (is_true(table.attr("empty"))) raise(PyExc_ValueError, "데이터 없음");
    return table;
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
    nb::object table = reply_table(call, response);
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

bool test(const Call &call, const char *test_name, nb::handle column) {
    return is_true(call.global(test_name)(column));
}

bool has_dtype(nb::handle column, const char *name) { return nb::str(column.attr("dtype")).equal(nb::str(name)); }

// ---------------------------------------------------------------- dates by arithmetic

// The date parser reads eight digits YYYYMMDD as that day at midnight and six
// digits HHMMSS as that time of day. A column made only of such values is
// converted here by arithmetic, as the parser would; a column holding anything
// else (another length, a day that does not exist, a missing value) goes to the
// parser, which reads it, or fails, as it always has.

using Nanoseconds = std::vector<std::int64_t>;

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
constexpr std::int64_t NS_PER_DAY = 86'400 * NS_PER_SECOND;

// Midnight of YYYYMMDD in ns since 1970; nothing unless it is a day of 1678 to
// 2261, the whole years that nanosecond date-times hold.
std::optional<std::int64_t> midnight(std::int64_t yyyymmdd) {
    using namespace std::chrono;
    if (yyyymmdd < 1678'01'01 || yyyymmdd > 2261'12'31) return {};
    const year_month_day date{year(static_cast<int>(yyyymmdd / 10000)),
                              month(static_cast<unsigned>(yyyymmdd / 100 % 100)),
                              day(static_cast<unsigned>(yyyymmdd % 100))};
    if (!date.ok()) return {};
    return sys_days(date).time_since_epoch().count() * NS_PER_DAY;
}

// A text of exactly eight ASCII digits, as a number.
std::optional<std::int64_t> eight_digits(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) return {};
    Py_ssize_t size = 0;
    const char *text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!text) {
        PyErr_Clear();  // a lone surrogate: not digits either
        return {};
    }
    if (size != 8) return {};
    std::int64_t number = 0;
    for (const char *digit = text; digit != text + size; ++digit) {
        if (*digit < '0' || *digit > '9') return {};
        number = number * 10 + (*digit - '0');
    }
    return number;
}

// The midnight of every YYYYMMDD of a column of texts or int64 numbers.
std::optional<Nanoseconds> midnights(const Call &call, nb::handle column) {
    Nanoseconds days;
    auto add = [&days](std::optional<std::int64_t> yyyymmdd) {
        const std::optional<std::int64_t> day = yyyymmdd ? midnight(*yyyymmdd) : std::nullopt;
        if (day) days.push_back(*day);
        return day.has_value();
    };
    if (test(call, "is_string_dtype", column)) {
        for (nb::handle value : column.attr("tolist")())
            if (!add(eight_digits(value))) return {};
    } else if (has_dtype(column, "int64")) {
        const auto values = items_of<std::int64_t>(column.attr("to_numpy")());
        const auto view = values.view();
        for (std::size_t i = 0; i < values.shape(0); ++i)
            if (!add(view(i))) return {};
    } else {
        return {};
    }
    return days;
}

// The midnight of the day of every value of a datetime64[ns] column (none missing).
std::optional<Nanoseconds> day_starts(nb::handle column) {
    if (!has_dtype(column, "datetime64[ns]")) return {};
    const auto values = items_of<std::int64_t>(column.attr("to_numpy")().attr("view")("int64"));
    const auto view = values.view();
    Nanoseconds days(values.shape(0));
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (view(i) == INT64_MIN) return {};  // NaT
        const std::int64_t into_day = (view(i) % NS_PER_DAY + NS_PER_DAY) % NS_PER_DAY;
        days[i] = view(i) - into_day;
    }
    return days;
}

// The time of day of every HHMMSSxx of an int64 column, the last two digits
// dropped: 00:00:00 to 23:59:59 only.
std::optional<Nanoseconds> times_of_day(nb::handle column) {
    if (!has_dtype(column, "int64")) return {};
    const auto values = items_of<std::int64_t>(column.attr("to_numpy")());
    const auto view = values.view();
    Nanoseconds times(values.shape(0));
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t hhmmss = view(i) / 100, hours = hhmmss / 10000, minutes = hhmmss / 100 % 100,
                           seconds = hhmmss % 100;
        if (view(i) < 0 || hours > 23 || minutes > 59 || seconds > 59) return {};
        times[i] = ((hours * 60 + minutes) * 60 + seconds) * NS_PER_SECOND;
    }
    return times;
}

// A datetime64[ns] Series on the rows of `like`.
nb::object datetime_series(const Call &call, nb::handle like, const Nanoseconds &values) {
    auto [array, items] = new_array<std::int64_t>(values.size());
    std::ranges::copy(values, items);
    return call.global("pd").attr("Series")(array.attr("view")("datetime64[ns]"), nb::arg("index") = like.attr("index"),
                                            nb::arg("name") = like.attr("name"), nb::arg("copy") = false);
}

// Eight digits year-month-day, whether the column holds text or numbers.
nb::object parse_dates(const Call &call, nb::handle column) {
    if (const auto days = midnights(call, column)) return datetime_series(call, column, *days);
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
        nb::object datetime = df["DATETIME"];
        if (auto times = times_of_day(datetime)) {
            const std::int64_t first_day = *midnight(1900'01'01);
            for (std::int64_t &time : *times) time += first_day;
            set_column(df, "DATETIME", datetime_series(call, datetime, *times));
        } else {
            set_column(df, "DATETIME", pd.attr("to_datetime")(time_part(datetime), nb::arg("format") = "%H%M%S"));
        }
        return;
    }
    if (test(call, "is_string_dtype", df["DATE"])) set_column(df, "DATE", parse_dates(call, df["DATE"]));
    if (test(call, "is_string_dtype", df["DATETIME"])) set_column(df, "DATETIME", df["DATETIME"].attr("astype")(nb::str("int64")));

    nb::object date = df["DATE"], datetime = df["DATETIME"];
    const bool date_is_datetime = test(call, "is_datetime64_any_dtype", date);
    if (!date_is_datetime && !test(call, "is_integer_dtype", date)) raise_general("DATETIME 열을 처리할 수 없음.");
    auto days = date_is_datetime ? day_starts(date) : midnights(call, date);
    const auto times = times_of_day(datetime);
    if (days && times) {
        for (std::size_t i = 0; i < days->size(); ++i) (*days)[i] += (*times)[i];
        set_column(df, "DATETIME", datetime_series(call, datetime, *days));
        return;
    }
    nb::object day = date_is_datetime ? date : parse_dates(call, date);
    nb::object date_part = day.attr("dt").attr("strftime")("%Y%m%d");
    set_column(df, "DATETIME", pd.attr("to_datetime")(date_part + time_part(datetime), nb::arg("format") = "%Y%m%d%H%M%S"));
}

// The conversions that change something: a column already of its numpy type
// (int64, float64) stays as it is, which is what converting it gives. (Labels
// that repeat make a column per label: then every conversion is kept.)
nb::dict needed_conversions(const Call &call, nb::handle table, nb::dict conversion_map) {
    if (!is_true(table.attr("columns").attr("is_unique"))) return conversion_map;
    nb::object dtypes = table.attr("dtypes"), np = call.global("np");
    nb::dict needed;
    for (auto [name, type] : conversion_map) {
        const bool converted = (type.is(np.attr("int64")) && nb::str(dtypes[name]).equal(nb::str("int64"))) ||
                               (type.is(np.attr("float64")) && nb::str(dtypes[name]).equal(nb::str("float64")));
        if (!converted) needed[name] = type;
    }
    return needed;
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

    // The caller's table is never changed. Hooks change the working table in
    // place, so they get a copy of it; without hooks every step below replaces
    // whole columns, never writes into one, and the column selection at the end
    // copies what is kept, so the working table shares the caller's columns.
    const bool has_hooks = !preprocessing_1.is_none() || !preprocessing_2.is_none();
    nb::object table = source.attr("rename")(nb::arg("columns") = rename_map, nb::arg("copy") = has_hooks);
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

    // Only the kept columns are converted: the others leave the working table
    // now (deleting a column copies nothing).
    nb::set kept(column_order), dropped;
    for (nb::handle name : table.attr("columns"))
        if (!kept.contains(name)) dropped.add(name);
    for (nb::handle name : dropped)
        if (PyObject_DelItem(table.ptr(), name.ptr()) < 0) throw nb::python_error();
    for (auto [name, type] : conversion_map)
        if (!has_column(table, name)) set_column(table, name, nb::none());
    // Columns of the right type are taken as they are, the kept ones copied once
    // in their order (loc, unlike [], leaves no link to the working table), and
    // the sort and the renumbering work on that copy.
    nb::dict conversions = needed_conversions(call, table, conversion_map);
    if (nb::len(conversions)) table = table.attr("astype")(conversions, nb::arg("copy") = false);
    table = table.attr("loc")[nb::make_tuple(nb::slice(nb::none(), nb::none(), nb::none()), column_order)];
    if (!sort_key.is_none())
        table.attr("sort_values")(sort_key, nb::arg("ascending") = ascending, nb::arg("kind") = "stable",
                                  nb::arg("inplace") = true, nb::arg("ignore_index") = true);
    else
        table.attr("reset_index")(nb::arg("drop") = true, nb::arg("inplace") = true);
    return table;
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
        .import("numpy", "np")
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
