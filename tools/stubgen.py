"""Writes the type stubs (.pyi) of the package, at build time.

    python -I -S tools/stubgen.py SOURCE_ROOT BUILD_ROOT MODULE...

Every extension module MODULE gets a stub read off the built module itself: its
__all__ and, for each function it defines, the signature that help() shows,
made from the same C++ description (names, annotation texts, defaults, return
annotation, documentation). The annotations are texts naming the module's
imports; the module lists those imports while TULVAN_RECORD_IMPORTS is set, and
the stub makes the ones its annotations use. Every package above the modules
gets an __init__.pyi that re-exports its __all__ from where each name is defined
and lists it literally, as type checkers read only literal lists.

The package is loaded as it is at run time (initialisers included), but without
pandas, numpy or any other library it imports: an isolated build installs only
the build requirements. Every library outside the standard one is a stand-in
module that answers any attribute, call or subscript with another stand-in.
The package's Python files load from the source tree and the extension modules
from the build tree; -S keeps an installed tulvan or library out of reach, so an
isolated build and a development build write the same stubs.

SOURCE_ROOT holds the tulvan package sources (src), BUILD_ROOT the built
modules under the same package paths; each stub is written beside its module.
"""

import ast
import builtins
import functools
import importlib
import importlib.abc
import importlib.machinery
import importlib.metadata
import importlib.util
import inspect
import itertools
import math
import os
import sys
import tomllib
import types
from pathlib import Path

PACKAGE = "tulvan"
HEADER = "# Generated at build time by tools/stubgen.py: do not edit."
LINE_LIMIT = 100
# Literal defaults a stub may state; longer texts and any other value read as `...`.
MAX_DEFAULT_TEXT = 50
# Flags whose truth appends one element to a function's result: the position
# table(s) after the results, the logger last.
RESULT_FLAGS = ("return_position", "return_logger")
# Tables a run hands back as it was given them where it cannot run (a code outside the stock-code list), None
# staying None: one given as its own type makes the result's element written as its annotation that type.
HANDED_BACK = ("df_position",)
LOGGER = "logging.Logger"
# A function behind functools.cache is written under this decorator: functools' own type of the wrapper takes
# any arguments, this one keeps the function's parameters and the cache's methods.
CACHE = "_cache"
# Names the stub itself writes (the overloads, the items of a bare container, the memoised functions), and
# where they come from.
STUB_NAMES = {"Any": "typing", "Literal": "typing", "overload": "typing", CACHE: "tulvan._utils"}
# A container (or callable) named without its items holds anything: written so, a checker knows the type
# (not "Unknown", and no missing type arguments under mypy --strict).
BARE_CONTAINERS = {"list": "list[Any]", "dict": "dict[Any, Any]", "set": "set[Any]", "tuple": "tuple[Any, ...]",
                   "Callable": "Callable[..., Any]"}


class StandIn:
    """What a library's name is while the modules load: anything, doing nothing."""

    def __init__(self, name):
        self._name = name

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return StandIn(f"{self._name}.{name}")

    def __call__(self, *args, **kwargs):
        return StandIn(f"{self._name}()")

    def __getitem__(self, key):
        return StandIn(f"{self._name}[]")

    def __mro_entries__(self, bases):
        # a library's class that a module subclasses as it loads
        return (object,)

    def __repr__(self):
        return f"<stand-in {self._name}>"


class StandInModule(types.ModuleType):
    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return StandIn(f"{self.__name__}.{name}")


class Libraries(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    """Stand-in modules for every library outside the standard one and the package."""

    def find_spec(self, fullname, path, target=None):
        top = fullname.partition(".")[0]
        if top == PACKAGE or top in sys.stdlib_module_names:
            return None
        return importlib.machinery.ModuleSpec(fullname, self, is_package=True)

    def create_module(self, spec):
        return StandInModule(spec.name)

    def exec_module(self, module):
        pass


class Packages(importlib.abc.MetaPathFinder):
    """The package's packages, searched in the source and the build tree.

    A directory is a package where the source tree has its __init__.py; plain
    modules are left to the path finder, which looks along both trees. The
    package is not installed while it is built, so its distribution (which the
    initialiser asks for its version) is made up from pyproject.toml.
    """

    def __init__(self, source_root: Path, build_root: Path):
        self.roots = (source_root, build_root)

    def find_spec(self, fullname, path, target=None):
        if fullname.partition(".")[0] != PACKAGE:
            return None
        parts = fullname.split(".")
        initialiser = self.roots[0].joinpath(*parts, "__init__.py")
        if not initialiser.is_file():
            return None
        return importlib.util.spec_from_file_location(
            fullname, initialiser, submodule_search_locations=[str(root.joinpath(*parts)) for root in self.roots])

    def find_distributions(self, context=importlib.metadata.DistributionFinder.Context()):
        if context.name not in (None, PACKAGE):
            return []
        with open(self.roots[0].parent / "pyproject.toml", "rb") as file:
            version = tomllib.load(file)["project"]["version"]
        return [SourceDistribution(f"Metadata-Version: 2.1\nName: {PACKAGE}\nVersion: {version}\n")]


class SourceDistribution(importlib.metadata.Distribution):
    def __init__(self, metadata: str):
        self.metadata_text = metadata

    def read_text(self, filename):
        return self.metadata_text if filename in ("METADATA", "PKG-INFO") else None

    def locate_file(self, path):
        return Path(path)


def is_native_function(value) -> bool:
    kind = type(value)
    return kind.__module__ == PACKAGE and kind.__qualname__ == "native_function"


def own_functions(module):
    """(bound name, function, decorator or None) for each function the module defines, in its order."""
    for name, value in vars(module).items():
        function = getattr(value, "__wrapped__", value)
        if not is_native_function(function) or function.__module__ != module.__name__:
            continue
        if function is value:
            yield name, function, None
        elif isinstance(value, functools._lru_cache_wrapper) and value.cache_parameters() == {
            "maxsize": None, "typed": False,
        }:
            yield name, function, CACHE
        else:
            raise SystemExit(f"stubgen: {module.__name__}.{name}: wrapped in {type(value).__name__}, unknown here")


def names_in(annotation: str, where: str) -> set[str]:
    try:
        tree = ast.parse(annotation, mode="eval")
    except SyntaxError:
        raise SystemExit(f"stubgen: {where}: the annotation {annotation!r} is not an expression") from None
    return {node.id for node in ast.walk(tree) if isinstance(node, ast.Name)}


def bare_containers(annotation) -> list[ast.Name]:
    """The containers an annotation names without their items (`list`, not `list[int]`; `Callable`)."""
    if not isinstance(annotation, str):
        return []
    tree = ast.parse(annotation, mode="eval")
    subscripted = {id(node.value) for node in ast.walk(tree) if isinstance(node, ast.Subscript)}
    return [node for node in ast.walk(tree)
            if isinstance(node, ast.Name) and node.id in BARE_CONTAINERS and id(node) not in subscripted]


def with_items(annotation):
    """The annotation with each bare container given items of any type (anything else as it is)."""
    text = annotation
    for node in sorted(bare_containers(annotation), key=lambda node: node.col_offset, reverse=True):
        text = text[:node.col_offset] + BARE_CONTAINERS[node.id] + text[node.end_col_offset:]
    return text


def accepts_none(annotation: str) -> bool:
    tree = ast.parse(annotation, mode="eval").body
    if isinstance(tree, ast.Constant) and tree.value is None:
        return True
    if isinstance(tree, ast.Name) and tree.id == "Any":
        return True
    if isinstance(tree, ast.BinOp) and isinstance(tree.op, ast.BitOr):
        return accepts_none(ast.unparse(tree.left)) or accepts_none(ast.unparse(tree.right))
    if isinstance(tree, ast.Subscript) and isinstance(tree.value, ast.Name):
        if tree.value.id == "Optional":
            return True
        if tree.value.id == "Union":
            items = tree.slice.elts if isinstance(tree.slice, ast.Tuple) else [tree.slice]
            return any(accepts_none(ast.unparse(item)) for item in items)
    return False


def default_text(value) -> str:
    if value is None or isinstance(value, bool):
        return repr(value)
    if isinstance(value, int) or isinstance(value, float) and math.isfinite(value):
        return repr(value)
    if isinstance(value, str) and len(value) <= MAX_DEFAULT_TEXT:
        text = repr(value)
        return f'"{text[1:-1]}"' if text[0] == "'" and '"' not in value else text
    return "..."


def docstring(doc: str, indent: str) -> str:
    text = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if text.endswith('"'):
        text = text[:-1] + '\\"'
    lines = text.split("\n")
    body = "\n".join([lines[0], *(indent + line if line else "" for line in lines[1:])])
    return f'{indent}"""{body}"""'


def stub_annotation(parameter: inspect.Parameter):
    """The parameter's annotation as the stub writes it (empty if it has none)."""
    annotation = parameter.annotation
    # a None default lets None through the argument check
    if annotation is not inspect.Parameter.empty and parameter.default is None and not accepts_none(annotation):
        annotation = f"{annotation} | None"
    return annotation


def parameter_text(parameter: inspect.Parameter) -> str:
    text = ("*" if parameter.kind is inspect.Parameter.VAR_POSITIONAL else "") + parameter.name
    annotation = stub_annotation(parameter)
    if annotation is not inspect.Parameter.empty:
        text += f": {annotation}"
    if parameter.default is not inspect.Parameter.empty:
        text += f"{' = ' if annotation is not inspect.Parameter.empty else '='}{default_text(parameter.default)}"
    return text


def parameter_texts(parameters: list[inspect.Parameter]) -> list[str]:
    """The parameters' texts, a bare `*` before the first keyword-only one (unless *args stands before it)."""
    texts, keyword_only = [], False
    for parameter in parameters:
        if parameter.kind is inspect.Parameter.KEYWORD_ONLY and not keyword_only:
            texts.append("*")
        keyword_only = keyword_only or parameter.kind in (inspect.Parameter.KEYWORD_ONLY,
                                                          inspect.Parameter.VAR_POSITIONAL)
        texts.append(parameter_text(parameter))
    return texts


def function_stub(name: str, function, decorator: str | None) -> tuple[str, set[str]]:
    where = f"{function.__module__}.{name}"
    signature = inspect.signature(function)
    signature = signature.replace(
        parameters=[p.replace(annotation=with_items(p.annotation)) for p in signature.parameters.values()],
        return_annotation=with_items(signature.return_annotation))
    used = set()
    for annotation in [p.annotation for p in signature.parameters.values()] + [signature.return_annotation]:
        if annotation is inspect.Parameter.empty:
            continue
        if not isinstance(annotation, str):
            raise SystemExit(f"stubgen: {where}: annotations are kept as texts, found {annotation!r}")
        used |= names_in(annotation, where)
    variants = overloads(signature, where)
    if variants and decorator is not None:
        raise SystemExit(f"stubgen: {where}: overloads of a decorated function are not written here")
    if variants:
        used |= {"Literal", "overload"}
    if decorator is not None:
        used.add(decorator)
    lines = [] if decorator is None else [f"@{decorator}"]
    doc = function.__doc__
    # the documentation goes with the first overload
    for number, (parameters, returns) in enumerate(variants or [
            (parameter_texts(list(signature.parameters.values())), signature.return_annotation)]):
        head = signature_text(name, parameters, returns)
        if variants:
            lines.append("@overload")
        lines.append(f"{head}\n{docstring(doc, '    ')}" if doc and number == 0 else f"{head} ...")
    return "\n".join(lines), used


def signature_text(name: str, parameters: list[str], returns) -> str:
    arrow = "" if returns is inspect.Parameter.empty else f" -> {returns}"
    head = f"def {name}({', '.join(parameters)}){arrow}:"
    if len(head) > LINE_LIMIT:
        head = f"def {name}(\n" + "".join(f"    {p},\n" for p in parameters) + f"){arrow}:"
    return head


def overloads(signature: inspect.Signature, where: str) -> list[tuple[list[str], str]]:
    """(parameter texts, return annotation) of each overload, or none for a function whose arguments do not
    choose the shape of its result.

    One overload per combination of literal flag values, returning the member of
    the declared union with one element more per flag set (the logger last); a
    flag set to True has no default: it and the parameters after it are
    keyword-only there. A table handed back (HANDED_BACK) doubles these, given as
    its own type, positionally (the parameters before it then without defaults)
    and by keyword: its element of the result is then that type too. Last, the
    parameters as declared, returning the whole union. A table given with flags
    known only as bool falls to that last one: an overload of its own would
    overlap those of literal flags and a table that may be None with neither
    result within the other's, which mypy and pyright both refuse.
    """
    parameters = list(signature.parameters.values())
    flags = [p.name for p in parameters if p.name in RESULT_FLAGS]
    tables = [p for p in parameters
              if p.name in HANDED_BACK and p.annotation is not inspect.Parameter.empty and accepts_none(p.annotation)]
    if not flags and not tables:
        return []
    if len(tables) > 1:
        raise SystemExit(f"stubgen: {where}: hands back {[p.name for p in tables]}, overloaded here for one table")
    members = union_members(signature.return_annotation)
    settings = flag_settings(flags, members, where) if flags else [({}, list(members))]
    forms = []  # (parameters, the table given as its own type or None)
    if tables:
        [table] = tables
        at = parameters.index(table)
        given = table.replace(annotation=without_none(table.annotation), default=inspect.Parameter.empty)
        after = parameters[at + 1:]
        forms += [([*map(required, parameters[:at]), given, *after], table),
                  ([*parameters[:at], *(p.replace(kind=inspect.Parameter.KEYWORD_ONLY) for p in [given, *after])],
                   table)]
    if flags:
        forms.append((parameters, None))
    variants = []
    for form, table in forms:
        for setting, chosen in settings:
            returns = [member if table is None else narrowed(member, members[member], table, where)
                       for member in chosen]
            variants.append((parameter_texts(flagged(form, setting)), " | ".join(returns)))
    variants.append((parameter_texts(parameters), signature.return_annotation))
    return variants


def flag_settings(flags: list[str], members: dict[str, list[str]],
                  where: str) -> list[tuple[dict[str, bool], list[str]]]:
    """Each combination of literal flag values with the one member of the union it returns."""
    base = min(len(elements) for elements in members.values())
    settings, chosen = [], set()
    for values in itertools.product((False, True), repeat=len(flags)):
        setting = dict(zip(flags, values))
        matching = [text for text, elements in members.items()
                    if len(elements) == base + sum(values)
                    and ("return_logger" not in setting or (elements[-1] == LOGGER) == setting["return_logger"])]
        if len(matching) != 1:
            raise SystemExit(f"stubgen: {where}: {setting} matches {len(matching)} shapes of {list(members)}")
        chosen.add(matching[0])
        settings.append((setting, matching))
    if chosen != set(members):
        raise SystemExit(f"stubgen: {where}: no flags return {sorted(set(members) - chosen)}")
    return settings


def flagged(parameters: list[inspect.Parameter], setting: dict[str, bool]) -> list[inspect.Parameter]:
    """The parameters with each flag of `setting` as its literal value; one set to True and those after it
    keyword-only."""
    result, keyword_only = [], False
    for parameter in parameters:
        if setting.get(parameter.name):
            parameter = parameter.replace(annotation="Literal[True]", default=inspect.Parameter.empty)
            keyword_only = True
        elif parameter.name in setting:
            # None is as false as False
            literal = "Literal[False]" + (" | None" if accepts_none(parameter.annotation) else "")
            parameter = parameter.replace(annotation=literal)
        result.append(parameter.replace(kind=inspect.Parameter.KEYWORD_ONLY) if keyword_only else parameter)
    return result


def required(parameter: inspect.Parameter) -> inspect.Parameter:
    """The parameter without its default (the None a None default lets through kept in its type)."""
    return parameter.replace(annotation=stub_annotation(parameter), default=inspect.Parameter.empty)


def without_none(annotation: str) -> str:
    """The annotation with None taken out: `Optional[X]`, `X | None` and `Union[X, None]` are X."""
    def members(node):
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
            return members(node.left) + members(node.right)
        if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id == "Optional":
            return members(node.slice)
        if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id == "Union":
            return [item for element in node.slice.elts for item in members(element)]
        return [node]

    kept = [ast.get_source_segment(annotation, node) for node in members(ast.parse(annotation, mode="eval").body)
            if not (isinstance(node, ast.Constant) and node.value is None)]
    return " | ".join(kept)


def narrowed(member: str, elements: list[str], table: inspect.Parameter, where: str) -> str:
    """A member of the result's union with the table's element (the one written as the table's annotation) as
    the table's own type."""
    def same(text):
        return ast.dump(ast.parse(text, mode="eval")) == ast.dump(ast.parse(table.annotation, mode="eval"))

    found = [index for index, element in enumerate(elements) if same(element)]
    if len(found) != 1:
        raise SystemExit(f"stubgen: {where}: {table.name} is handed back, but {member!r} holds {len(found)} "
                         f"elements written {table.annotation!r}")
    items = list(elements)
    items[found[0]] = without_none(table.annotation)
    return items[0] if [member] == elements else f"tuple[{', '.join(items)}]"


def union_members(annotation: str) -> dict[str, list[str]]:
    """Each member of a union annotation (as written) with its elements: a tuple's items, else itself."""
    def members(node):
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
            return members(node.left) + members(node.right)
        if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id == "Union":
            return [item for element in node.slice.elts for item in members(element)]
        return [node]

    def text(node):
        return ast.get_source_segment(annotation, node)

    found = {}
    for node in members(ast.parse(annotation, mode="eval").body):
        is_tuple = isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id == "tuple"
        items = (node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]) if is_tuple else [node]
        found[text(node)] = [text(item) for item in items]
    return found


def import_lines(module, used: set[str]) -> list[str]:
    """The module's own imports that bind the names its annotations use."""
    bound = {alias: (source, name) for source, name, alias in getattr(module, "__tulvan_imports__", ())}
    plain, froms = set(), {}
    for name in sorted(used):
        if name in STUB_NAMES and bound.get(name, (STUB_NAMES[name], name)) != (STUB_NAMES[name], name):
            raise SystemExit(f"stubgen: {module.__name__}: binds {name!r}, which its overloads need from typing")
        if name in STUB_NAMES and name not in bound:
            froms.setdefault(STUB_NAMES[name], []).append(name)
        elif name in bound:
            source, imported = bound[name]
            if imported is None:
                plain.add(f"import {source}" + (f" as {name}" if name != source else ""))
            else:
                froms.setdefault(source, []).append(imported + (f" as {name}" if name != imported else ""))
        elif not hasattr(builtins, name):
            raise SystemExit(f"stubgen: {module.__name__}: an annotation names {name!r}, not imported by the module")
    return sorted(plain) + [from_import(source, names) for source, names in sorted(froms.items())]


def from_import(source: str, names: list[str]) -> str:
    line = f"from {source} import {', '.join(names)}"
    if len(line) <= LINE_LIMIT:
        return line
    return f"from {source} import (\n" + "".join(f"    {name},\n" for name in names) + ")"


def all_text(names) -> str:
    listed = "__all__ = [" + ", ".join(f'"{name}"' for name in names) + "]"
    if len(listed) <= LINE_LIMIT:
        return listed
    return "__all__ = [\n" + "".join(f'    "{name}",\n' for name in names) + "]"


def module_stub(module) -> str:
    functions = []
    used = set()
    for name, function, decorator in own_functions(module):
        text, names = function_stub(name, function, decorator)
        functions.append((name, text))
        used |= names
    defined = {name for name, _ in functions}
    exported = getattr(module, "__all__", None)
    if exported is not None:
        missing = [name for name in exported if name not in defined]
        if missing:
            raise SystemExit(f"stubgen: {module.__name__}: __all__ names {missing}, which it does not define")
    imports = import_lines(module, used)
    reexports, constants = other_names(module, defined)
    parts = [HEADER]
    if module.__doc__:
        parts.append(docstring(module.__doc__, ""))
    if imports:
        parts.append("\n".join(imports))
    if reexports:
        parts.append("\n".join(from_import(source, names) for source, names in reexports.items()))
    if exported is not None:
        parts.append(all_text(exported))
    if constants:
        parts.append("\n".join(constants))
    parts.append("\n\n".join(text for _, text in functions))
    return "\n\n".join(parts) + "\n"


def other_names(module, defined: set[str]) -> tuple[dict[str, list[str]], list[str]]:
    """What the module binds besides its functions and its imports: the names a star import brought (re-exported
    from where they are defined) and its own constants (with the type of their value)."""
    imported = {alias for _, _, alias in getattr(module, "__tulvan_imports__", ())}
    reexports, constants = {}, []
    for name, value in vars(module).items():
        if name in defined or name in imported or name.startswith("__") and name.endswith("__"):
            continue
        source = defining_module(value) if is_native_function(getattr(value, "__wrapped__", value)) else None
        source = source or python_module_holding(name, value)
        if source is not None:
            reexports.setdefault(source, []).append(f"{name} as {name}")
            continue
        kind = value_type(value)
        if kind is None and name.startswith("_"):
            continue  # a module's private state (tulvan.data._core_'s context variable): no part of its interface
        if kind is None:
            raise SystemExit(f"stubgen: {module.__name__}.{name}: a {type(value).__name__}, of no type written here")
        constants.append(f"{name}: {kind}")
    return reexports, constants


def python_module_holding(name: str, value) -> str | None:
    """The package's Python module that binds `name` to this very value (a star import's source)."""
    for module_name, module in sorted(sys.modules.items()):
        if (module_name.partition(".")[0] == PACKAGE and str(getattr(module, "__file__", "")).endswith(".py")
                and vars(module).get(name, None) is value):
            return module_name
    return None


def value_type(value) -> str | None:
    """The type of a constant made of plain values (a tuple's items each, a list's or a dict's alike), or None."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return "None" if value is None else type(value).__name__
    if isinstance(value, tuple):
        items = [value_type(item) for item in value]
        return None if None in items or not items else f"tuple[{', '.join(items)}]"
    if isinstance(value, list) and value:
        items = {value_type(item) for item in value}
        return None if len(items) != 1 or None in items else f"list[{items.pop()}]"
    if isinstance(value, dict) and value:
        keys, values = {value_type(key) for key in value}, {value_type(item) for item in value.values()}
        if len(keys) != 1 or len(values) != 1 or None in keys | values:
            return None
        return f"dict[{keys.pop()}, {values.pop()}]"
    return None


def defining_module(value) -> str | None:
    return getattr(getattr(value, "__wrapped__", value), "__module__", None)


def package_stub(package) -> str:
    parts = [HEADER]
    if package.__doc__:
        parts.append(docstring(package.__doc__, ""))
    exported = getattr(package, "__all__", None)
    if exported is not None:
        sources = {}
        for name in exported:
            source = defining_module(getattr(package, name))
            if not source:
                raise SystemExit(f"stubgen: {package.__name__}: {name!r} in __all__ has no defining module")
            sources.setdefault(source, []).append(f"{name} as {name}")
        parts.append("\n".join(from_import(source, names) for source, names in sources.items()))
    if isinstance(getattr(package, "__version__", None), str):
        parts.append("__version__: str")
    if exported is not None:
        parts.append(all_text(exported))
    return "\n\n".join(parts) + "\n"


def packages_above(modules: list[str]) -> list[str]:
    names = {".".join(module.split(".")[:depth]) for module in modules for depth in range(1, module.count(".") + 1)}
    return sorted(names)


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    source_root, build_root = Path(argv[0]).resolve(), Path(argv[1]).resolve()
    modules = argv[2:]
    os.environ["TULVAN_RECORD_IMPORTS"] = "1"
    sys.meta_path.insert(0, Packages(source_root, build_root))
    sys.meta_path.append(Libraries())
    stubs = {}
    for name in modules:
        stubs[Path(*name.split(".")).with_suffix(".pyi")] = module_stub(importlib.import_module(name))
    for name in packages_above(modules):
        stubs[Path(*name.split("."), "__init__.pyi")] = package_stub(importlib.import_module(name))
    for path, stub in stubs.items():
        # written every time: the build takes a stub's time as the time it was made
        (build_root / path).write_text(stub, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
