// format_columns: a reply table renamed, converted, typed, ordered and sorted
// by a column table.

#include "_core_.hpp"

#include "tulvan_native/host.hpp"

namespace tulvan::data_core {

namespace {

const char *const DATETIME_NAME_ERROR = "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함.";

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
        if (is_true(code))
            rename_map[code] = name;
        else
            codeless.append(name);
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
            if (!has_column(table, "DATETIME") || !type_test(call, "is_datetime64_any_dtype", table["DATETIME"]))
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
        table.attr("sort_values")(sort_key,
                                  nb::arg("ascending") = ascending,
                                  nb::arg("kind") = "stable",
                                  nb::arg("inplace") = true,
                                  nb::arg("ignore_index") = true);
    else
        table.attr("reset_index")(nb::arg("drop") = true, nb::arg("inplace") = true);
    return table;
}

}  // namespace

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

}  // namespace tulvan::data_core
