"""The native function type, through a test-only module (tests/native/function_probe.cpp)
that declares a parameter of every type kind and every default kind.

`make test` builds that module into <build dir>/test-modules; it is not part of the package.
"""

import collections
import copy
import functools
import gc
import inspect
import multiprocessing
import pickle
import sys
import typing
import weakref
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pandas as pd
import pytest

import tulvan as tl
from doc_lines import stated_defaults
from native_probes import load_probe
from tulvan.data import _core_
from tulvan.data.stock import daily, nalum, rank, symbol


probe = load_probe("function_probe")
every_kind = probe.every_kind
NativeFunction = type(every_kind)

# The eight required parameters, valid, then the ten with defaults and their defaults.
REQUIRED = dict(anything=object(), text="t", whole=1, items=[], table={}, exact=1.5, real=2, maybe=None)
OPTIONAL = ["nothing", "yes", "no", "count", "ratio", "label", "options", "columns", "extra", "scale"]
DEFAULTS = (None, True, False, 3, 0.5, "종가", {}, ["OPEN", "CLOSE"], [], 1.0)
NAMES = [*REQUIRED, *OPTIONAL]


def call_with(**changes):
    return every_kind(**{**REQUIRED, **changes})


def expected_type(name, expected, got):
    return f"Argument '{name}' has incorrect type (expected {expected}, got {got})"


@pytest.mark.parametrize(
    "call, error, message",
    [
        # counts
        (lambda: every_kind(), TypeError, "every_kind() takes at least 8 positional arguments (0 given)"),
        (lambda: every_kind(*list(REQUIRED.values())[:7]), TypeError,
         "every_kind() takes at least 8 positional arguments (7 given)"),
        (lambda: every_kind(*REQUIRED.values(), *DEFAULTS, 0), TypeError,
         "every_kind() takes at most 18 positional arguments (19 given)"),
        (lambda: probe.throw_cpp(), TypeError, "throw_cpp() takes exactly 1 positional argument (0 given)"),
        (lambda: probe.throw_cpp("a", "b"), TypeError, "throw_cpp() takes exactly 1 positional argument (2 given)"),
        # keywords
        (lambda: call_with(bogus=1), TypeError, "every_kind() got an unexpected keyword argument 'bogus'"),
        (lambda: every_kind(*REQUIRED.values(), text="x"), TypeError,
         "every_kind() got multiple values for keyword argument 'text'"),
        (lambda: every_kind(*REQUIRED.values(), **{1: 2}), TypeError, "every_kind() keywords must be strings"),
        (lambda: probe.words("a", words="b"), TypeError, "words() got an unexpected keyword argument 'words'"),
        (lambda: probe.words(**{1: 2}), TypeError, "words() keywords must be strings"),
        # the same texts whichever way the host hands the call over
        (lambda: functools.partial(every_kind, text="x")(*REQUIRED.values()), TypeError,
         "every_kind() got multiple values for keyword argument 'text'"),
        (lambda: list(map(probe.throw_cpp, ["a"], ["b"])), TypeError,
         "throw_cpp() takes exactly 1 positional argument (2 given)"),
        (lambda: call_with(**{"".join("bogus"): 1}), TypeError, "every_kind() got an unexpected keyword argument 'bogus'"),
        (lambda: every_kind(**{name: value for name, value in REQUIRED.items() if name != "maybe"}), TypeError,
         "every_kind() takes at least 8 positional arguments (7 given)"),
        (lambda: every_kind.__call__(*REQUIRED.values(), **{1: 2}), TypeError, "every_kind() keywords must be strings"),
        (lambda: type(every_kind).__call__(every_kind, text="t"), TypeError,
         "every_kind() takes at least 8 positional arguments (0 given)"),
        (lambda: probe.words.__call__(x=1), TypeError, "words() got an unexpected keyword argument 'x'"),
        # exact types, None only where declared
        (lambda: call_with(text=None), TypeError, expected_type("text", "str", "NoneType")),
        (lambda: call_with(text=b"t"), TypeError, expected_type("text", "str", "bytes")),
        (lambda: call_with(whole=True), TypeError, expected_type("whole", "int", "bool")),
        (lambda: call_with(whole=1.0), TypeError, expected_type("whole", "int", "float")),
        (lambda: call_with(items=()), TypeError, expected_type("items", "list", "tuple")),
        (lambda: call_with(table=collections.OrderedDict()), TypeError,
         expected_type("table", "dict", "collections.OrderedDict")),
        (lambda: call_with(exact=1), TypeError, expected_type("exact", "float", "int")),
        (lambda: call_with(exact=np.float64(1)), TypeError, expected_type("exact", "float", "numpy.float64")),
        (lambda: call_with(maybe="1"), TypeError, expected_type("maybe", "int", "str")),
        (lambda: call_with(nothing=1), TypeError, expected_type("nothing", "str", "int")),
        (lambda: call_with(count=None), TypeError, expected_type("count", "int", "NoneType")),
        (lambda: call_with(ratio=None), TypeError, expected_type("ratio", "float", "NoneType")),
        (lambda: call_with(label=None), TypeError, expected_type("label", "str", "NoneType")),
        (lambda: call_with(options=None), TypeError, expected_type("options", "dict", "NoneType")),
        (lambda: call_with(columns=("OPEN",)), TypeError, expected_type("columns", "list", "tuple")),
        (lambda: call_with(extra=None), TypeError, expected_type("extra", "list", "NoneType")),
        # a real number is converted by the host's rule, before any exact test
        (lambda: call_with(real="2"), TypeError, "must be real number, not str"),
        (lambda: call_with(real=None), TypeError, "must be real number, not NoneType"),
        (lambda: call_with(text=1, scale="x"), TypeError, "must be real number, not str"),
        # exact tests in parameter order
        (lambda: call_with(label=1, text=1), TypeError, expected_type("text", "str", "int")),
    ],
)
def test_wrong_calls(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error and str(caught.value) == message


# Values of many types, each tried as every parameter the call tests or leaves as it is.
VALUES = [None, "t", b"t", 1, True, np.int64(1), 1.5, np.float64(1), [], (), {}, collections.OrderedDict(), object()]


@pytest.mark.parametrize("name", [name for name in NAMES if name not in ("real", "scale")])
def test_check_argument_refuses_what_the_call_refuses(name):
    """A fast path's test of a value as a function's argument is that function's own, text included."""
    for value in VALUES:
        outcomes = []
        for attempt in (lambda: call_with(**{name: value}), lambda: probe.check(every_kind, name, value)):
            try:
                attempt()
                outcomes.append(None)
            except TypeError as error:
                outcomes.append(str(error))
        assert outcomes[0] == outcomes[1], value


# Objects of types that bear the function type's name: as the C type reads it, and as it prints.
NAMED_ALIKE = type("tulvan.native_function", (), {})()
PRINTED_ALIKE = type("native_function", (), {"__module__": "tulvan"})()


@pytest.mark.parametrize(
    "function, name, value, error, message",
    [
        # another module's function: the type the build's first module made, which every module takes
        (tl.backtest_update_stock_daily, "symbol", 5930, TypeError, expected_type("symbol", "str", "int")),
        (tl.backtest_update_stock_daily, "df_result", 5930, None, None),
        (tl.backtest_update_stock_daily, "logname", None, None, None),
        # uses the code never makes
        (every_kind, "real", 1, RuntimeError, "real: converted, not tested"),
        (every_kind, "bogus", 1, RuntimeError, "every_kind: no parameter named bogus"),
        (len, "text", 1, RuntimeError, "text: not the argument of a native function"),
        # the type is told by what it is, not by its name
        (NAMED_ALIKE, "symbol", 5930, RuntimeError, "symbol: not the argument of a native function"),
        (PRINTED_ALIKE, "symbol", 5930, RuntimeError, "symbol: not the argument of a native function"),
    ],
)
def test_check_argument_of_any_native_function(function, name, value, error, message):
    if error is None:
        assert probe.check(function, name, value) is None
        return
    with pytest.raises(error) as caught:
        probe.check(function, name, value)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "changes, bound",
    [
        ({}, {**REQUIRED, "real": 2.0, **dict(zip(OPTIONAL, DEFAULTS))}),
        ({"maybe": 5, "nothing": "n", "count": -1, "extra": ["x"]},
         {"maybe": 5, "nothing": "n", "count": -1, "extra": ["x"]}),
        # real numbers become floats; an optional one passes None
        ({"real": np.int64(7), "scale": 3}, {"real": 7.0, "scale": 3.0}),
        ({"real": np.float32(0.5), "scale": None}, {"real": 0.5, "scale": None}),
        ({"anything": None, "yes": "untested"}, {"anything": None, "yes": "untested"}),
    ],
)
def test_accepted_calls_bind_every_kind(changes, bound):
    result = dict(zip(NAMES, call_with(**changes)))
    for name, value in bound.items():
        assert result[name] == value and type(result[name]) is type(value), name


R = REQUIRED
# Each passes the required parameters and count=5, as the host hands calls over:
# arguments in place with keyword names (a call site, map, partial), a tuple
# and a dict (**, __call__), keywords that are not the interned names.
CALL_FORMS = {
    "positional": lambda f: f(R["anything"], "t", 1, R["items"], R["table"], 1.5, 2, None, None, True, False, 5),
    "keywords": lambda f: f(anything=R["anything"], text="t", whole=1, items=R["items"], table=R["table"],
                            exact=1.5, real=2, maybe=None, count=5),
    "mixed, out of order": lambda f: f(R["anything"], "t", 1, count=5, real=2, maybe=None, exact=1.5,
                                       table=R["table"], items=R["items"]),
    "unpacked": lambda f: f(*list(R.values())[:4], **dict(list(R.items())[4:]), count=5),
    "keywords made at run time": lambda f: f(**{"".join(name): value for name, value in {**R, "count": 5}.items()}),
    "str subclass keywords": lambda f: f(**{Text(name): value for name, value in {**R, "count": 5}.items()}),
    "partial": lambda f: functools.partial(f, R["anything"], count=5)("t", 1, R["items"], table=R["table"],
                                                                     exact=1.5, real=2, maybe=None),
    "map": lambda f: next(map(f, *[[value] for value in [*R.values(), None, True, False, 5]])),
    "__call__": lambda f: f.__call__(*R.values(), count=5),
    "the type's __call__": lambda f: type(f).__call__(f, *R.values(), count=5),
}


@pytest.mark.parametrize("call", CALL_FORMS.values(), ids=CALL_FORMS.keys())
def test_every_way_of_calling_binds_the_same(call):
    expected = call_with(count=5)
    bound = call(every_kind)
    assert bound == expected and list(map(type, bound)) == list(map(type, expected))


def test_a_call_keeps_no_reference_to_its_arguments():
    untested, converted = object(), 10**30  # a real number is replaced by a new float
    before = sys.getrefcount(untested), sys.getrefcount(converted)
    for changes in ({}, {"text": None}, {"scale": "x"}, {"bogus": 1}):
        try:
            call_with(anything=untested, real=converted, yes=untested, **changes)
        except TypeError:
            pass
    assert (sys.getrefcount(untested), sys.getrefcount(converted)) == before


def test_defaults_are_one_object_per_function_shared_by_its_calls():
    first, second = call_with(), call_with()
    for name in ("options", "columns", "extra"):
        default = every_kind.__defaults__[OPTIONAL.index(name)]
        assert first[NAMES.index(name)] is second[NAMES.index(name)] is default
    fresh = probe.make_inner()
    assert fresh.__defaults__ == every_kind.__defaults__
    assert fresh.__defaults__[7] is not every_kind.__defaults__[7]


def test_a_documentation_line_states_its_default_as_the_signature_holds_it():
    """None, True, False and an int as Python writes them; a text, a list's included, in double quotes as it stands;
    a float as the shortest decimal that reads back as it, with no exponent; an empty dict as {}."""
    assert probe.documented.__doc__.splitlines()[2:] == [
        ":param Optional[str] nothing: 없음. 디폴트 None",
        ":param bool yes: 참. 디폴트 True",
        ":param bool no: 거짓. 디폴트 False",
        ":param int count: 개수. 디폴트 -3",
        ":param float ratio: 비율. 디폴트 0.5",
        ":param float whole: 배수. 디폴트 2",
        ":param float tiny: 작은 수. 디폴트 0.000025",
        ':param str label: 이름. 디폴트 "종가"',
        ":param dict options: 선택. 디폴트 {}",
        ':param list[str] columns: 컬럼. 디폴트 ["OPEN", "CLOSE"]',
        ":param list[str] extra: 더. 디폴트 []",
        ":param int unstated: 밝히지 않음",
    ]
    signature = inspect.signature(probe.documented).parameters
    assert stated_defaults(probe.documented) == {name: p.default for name, p in signature.items() if name != "unstated"}


def test_varargs_take_any_words():
    assert probe.words() == () and probe.words(1, None, "x") == (1, None, "x")


SIGNATURE = (
    "(anything: 'Any', text: 'str', whole: 'int', items: 'list', table: 'dict', exact: 'float', "
    "real: 'float', maybe: 'Optional[int]', nothing: 'Optional[str]' = None, yes: 'bool' = True, "
    "no: 'bool' = False, count: 'int' = 3, ratio: 'float' = 0.5, label: 'str' = '종가', "
    "options: 'Dict[str, int]' = {}, columns: 'List[str]' = ['OPEN', 'CLOSE'], extra: 'List[str]' = [], "
    "scale: 'Optional[float]' = 1.0) -> 'tuple'"
)


@pytest.mark.parametrize(
    "read, expected",
    [
        (lambda f: f.__name__, "every_kind"),
        (lambda f: f.__qualname__, "every_kind"),
        (lambda f: f.__module__, "function_probe"),
        (lambda f: f.__doc__, "모든 종류의 인수를 받아 그대로 돌려주는 함수"),
        (lambda f: f.__doc__ is f.__doc__, True),  # made on first read, then kept
        (lambda f: f.__defaults__, DEFAULTS),
        (lambda f: f.__kwdefaults__, None),
        (lambda f: f.__type_params__, ()),
        (lambda f: f.__dict__, {}),
        (lambda f: f.__globals__ is vars(probe), True),
        (lambda f: f.__annotations__["maybe"], "Optional[int]"),
        (lambda f: f.__annotations__["return"], "tuple"),
        (lambda f: str(inspect.signature(f)), SIGNATURE),
        (lambda f: str(inspect.signature(probe.words)), "(*words: 'str') -> 'tuple'"),
        (lambda f: probe.words.__doc__, None),
        (lambda f: typing.get_type_hints(f)["options"], typing.Dict[str, int]),
        (lambda f: typing.get_type_hints(f)["scale"], typing.Optional[float]),
        (lambda f: typing.get_type_hints(f)["anything"], typing.Any),
        (lambda f: repr(f).startswith("<function every_kind at 0x"), True),
        (lambda f: (type(type(f).__module__), type(f).__module__, type(f).__name__), (str, "tulvan", "native_function")),
        (lambda f: weakref.ref(f)() is f, True),
        (lambda f: probe.make_inner().__qualname__, "make_inner.<locals>.every_kind"),
        (lambda f: repr(probe.make_inner()).startswith("<function make_inner.<locals>.every_kind at 0x"), True),
        (lambda f: probe.with_globals(namespace := {}).__globals__ is namespace, True),
        # read from a class, it stays itself: a module function is never bound
        (lambda f: type("Holder", (), {"f": f})().f is f, True),
    ],
)
def test_introspection(read, expected):
    assert read(every_kind) == expected


def test_help_shows_the_signature_and_the_documentation():
    import pydoc

    text = pydoc.render_doc(every_kind, renderer=pydoc.plaintext)
    assert "every_kind" + SIGNATURE in text and "모든 종류의 인수를" in text


class Text(str):
    """A str that can hold attributes, as a name set by a caller can."""


@pytest.mark.parametrize(
    "change, read, expected",
    [
        (lambda f: delattr(f, "__doc__"), lambda f: f.__doc__, None),
        (lambda f: setattr(f, "__doc__", 5), lambda f: f.__doc__, 5),
        (lambda f: delattr(f, "__module__"), lambda f: f.__module__, None),
        (lambda f: setattr(f, "__module__", "elsewhere"), lambda f: (f.__module__, type(f).__module__),
         ("elsewhere", "tulvan")),
        (lambda f: setattr(f, "__name__", Text("renamed")), lambda f: f.__name__, "renamed"),
        (lambda f: setattr(f, "__qualname__", "renamed"), lambda f: repr(f).split()[1], "renamed"),
        (lambda f: setattr(f, "note", 1), lambda f: (f.note, f.__dict__), (1, {"note": 1})),
        (lambda f: setattr(f, "__dict__", {"note": 2}), lambda f: f.note, 2),
        (lambda f: delattr(f, "__annotations__"), lambda f: f.__annotations__, {}),
        (lambda f: setattr(f, "__annotations__", {"text": "int", "return": "None"}),
         lambda f: str(inspect.signature(f)).startswith("(anything, text: 'int', whole, "), True),
        (lambda f: setattr(f, "__type_params__", (typing.TypeVar("T"),)), lambda f: len(f.__type_params__), 1),
    ],
)
def test_settable_attributes(change, read, expected):
    f = probe.make_inner()
    change(f)
    assert read(f) == expected
    assert call_with() == f(**REQUIRED)  # the call does not depend on them


@pytest.mark.parametrize(
    "change, error, message",
    [
        (lambda f: setattr(f, "__name__", 1), TypeError, "__name__ must be set to a string object"),
        (lambda f: delattr(f, "__name__"), TypeError, "__name__ must be set to a string object"),
        (lambda f: setattr(f, "__qualname__", None), TypeError, "__qualname__ must be set to a string object"),
        (lambda f: setattr(f, "__annotations__", []), TypeError, "__annotations__ must be set to a dict object"),
        (lambda f: setattr(f, "__type_params__", []), TypeError, "__type_params__ must be set to a tuple"),
        (lambda f: setattr(f, "__dict__", []), TypeError, "__dict__ must be set to a dictionary, not a 'list'"),
        (lambda f: setattr(f, "__defaults__", ()), AttributeError, None),
        (lambda f: setattr(f, "__globals__", {}), AttributeError, None),
    ],
)
def test_refused_attribute_changes(change, error, message):
    f = probe.make_inner()
    with pytest.raises(error) as caught:
        change(f)
    assert message is None or str(caught.value) == message


def test_functools_wraps_around_a_native_function():
    @functools.wraps(every_kind)
    def wrapper(*args, **kwargs):
        return every_kind(*args, **kwargs)

    assert (wrapper.__name__, wrapper.__module__, wrapper.__doc__) == ("every_kind", "function_probe", every_kind.__doc__)
    assert wrapper.__wrapped__ is every_kind
    assert str(inspect.signature(wrapper)) == SIGNATURE
    assert typing.get_type_hints(wrapper) == typing.get_type_hints(every_kind)


def test_update_wrapper_on_a_native_function():
    def documented(x: int) -> str:
        """Documented."""

    f = probe.make_inner()
    assert functools.update_wrapper(f, documented) is f
    assert (f.__name__, f.__qualname__, f.__doc__, f.__module__) == (
        "documented", documented.__qualname__, "Documented.", __name__,
    )
    assert f.__wrapped__ is documented
    assert str(inspect.signature(f)) == "(x: int) -> str"  # followed through __wrapped__


@pytest.mark.parametrize("function", [every_kind, tl.daily_stock, _core_.call_api, rank.rank_stocks],
                         ids=lambda f: f.__name__)
@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickled_by_reference(function, protocol):
    assert pickle.loads(pickle.dumps(function, protocol)) is function


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_copies_are_the_function_itself(copier):
    f = probe.make_inner()  # reachable by no name: copying must not look it up
    assert copier(f) is f
    assert copier({"f": every_kind})["f"] is every_kind


def test_a_helper_defined_inside_a_function_is_not_picklable_like_a_python_one():
    def outer():
        def inner():
            pass

        return inner

    with pytest.raises(Exception) as python_error:
        pickle.dumps(outer())
    with pytest.raises(type(python_error.value), match="make_inner.<locals>.every_kind"):
        pickle.dumps(probe.make_inner())


def test_a_public_function_runs_in_a_process_pool(service):
    args = ("005930", "20230102", "20230131")
    spawn = multiprocessing.get_context("spawn")  # a fresh interpreter: the function travels by name
    with ProcessPoolExecutor(max_workers=1, mp_context=spawn) as pool:
        result = pool.submit(tl.daily_stock, *args).result(timeout=120)
    pd.testing.assert_frame_equal(result, tl.daily_stock(*args))


def native_functions_of(module):
    for name, value in vars(module).items():
        function = getattr(value, "__wrapped__", value)  # the memoised code lists
        if type(function).__name__ == "native_function" and function.__module__ == module.__name__:
            yield pytest.param(value, id=f"{module.__name__}.{name}")


def test_the_package_functions_are_of_one_type():
    # every module of a build takes the type the first one made, rather than making its own as it loads
    functions = [getattr(function, "__wrapped__", function) for function in map(vars(tl).get, tl.__all__)]
    assert len(functions) > 100 and len({type(function) for function in functions}) == 1


@pytest.mark.parametrize(
    "function", [f for module in (_core_, symbol, daily, nalum, rank) for f in native_functions_of(module)]
)
def test_type_hints_resolve_in_the_module_namespace(function):
    hints = typing.get_type_hints(function)
    assert hints.keys() == function.__annotations__.keys()
    assert not any(isinstance(hint, (str, typing.ForwardRef)) for hint in hints.values())


# Each ties a fresh function into a reference cycle through one object it holds.
CYCLES = {
    "__dict__": lambda f: setattr(f, "me", f),
    "__doc__": lambda f: setattr(f, "__doc__", (f,)),
    "__module__": lambda f: setattr(f, "__module__", (f,)),
    "__name__": lambda f: setattr(f, "__name__", Text("n")) or setattr(f.__name__, "me", f),
    "__qualname__": lambda f: setattr(f, "__qualname__", Text("n")) or setattr(f.__qualname__, "me", f),
    "__annotations__": lambda f: f.__annotations__.update(me=f),
    "__type_params__": lambda f: setattr(f, "__type_params__", (f,)),
    "list default": lambda f: f.__defaults__[7].append(f),
    "dict default": lambda f: f.__defaults__[6].update(me=f),
}


@pytest.mark.parametrize("tie", CYCLES.values(), ids=CYCLES.keys())
def test_a_cycle_through_any_held_object_is_collected(tie):
    f = probe.make_inner()
    tie(f)
    alive = weakref.ref(f)
    del f
    gc.collect()
    assert alive() is None


def test_a_cycle_through_the_globals_is_collected():
    namespace = {}
    namespace["f"] = probe.with_globals(namespace)
    alive = weakref.ref(namespace["f"])
    del namespace
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize(
    "kind, error, message",
    [
        ("bad_alloc", MemoryError, ""),
        ("stop_iteration", StopIteration, "stop"),
        ("index_error", IndexError, "index"),
        ("key_error", KeyError, "'key'"),
        ("value_error", ValueError, "value"),
        ("type_error", TypeError, "type"),
        ("buffer_error", BufferError, "buffer"),
        ("import_error", ImportError, "import"),
        ("attribute_error", AttributeError, "attribute"),
        ("invalid_argument", ValueError, "invalid"),
        ("out_of_range", IndexError, "range"),
        ("overflow_error", OverflowError, "overflow"),
        ("runtime_error", RuntimeError, "runtime"),
        ("cast_error", TypeError, "throw_cpp(): a value has an unexpected type"),
        ("python_error", LookupError, "python"),
        ("not_an_exception", SystemError, "throw_cpp(): an unknown C++ exception"),
        ("probe_fault", ArithmeticError, "probe fault"),  # a translator added by the module
        ("miscounted_arguments", RuntimeError, "a body names its parameters: the count does not match"),
    ],
)
def test_cpp_exceptions_surface_as_their_python_types(kind, error, message):
    with pytest.raises(error) as caught:
        probe.throw_cpp(kind)
    assert type(caught.value) is error and str(caught.value) == message


def instances_alive():
    return sum(type(o) is NativeFunction for o in gc.get_objects())


@pytest.mark.parametrize(
    "kind, message",
    [
        ("bad_default", "nanobind::str(): conversion error!"),
        ("required_after_default", "required_after_default: a required parameter follows a default"),
        ("varargs_with_params", "varargs_with_params: *args stands alone"),
        ("too_many_params", "too_many_params: more parameters than a call holds"),
    ],
)
def test_a_failed_build_leaves_no_half_built_function(kind, message):
    gc.collect()
    before = instances_alive()
    with pytest.raises(RuntimeError) as caught:
        probe.build_faulty(kind)
    assert str(caught.value) == message
    gc.collect()
    assert instances_alive() == before


def test_documentation_that_cannot_be_read_fails_each_read():
    function = probe.build_faulty("bad_doc")
    for _ in range(2):  # a failed read keeps nothing in its place
        with pytest.raises(UnicodeDecodeError):
            function.__doc__
