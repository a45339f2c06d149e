"""The defaults a function's documentation states on its ":param" lines ("디폴트 X" or "디폴트는 X")."""

import ast
import re

PARAM = re.compile(r"^(?P<indent>\s*):param .+? (?P<name>\w+): (?P<text>.*)$")
# X is a Python literal; a line may name other defaults before its own (the last one)
STATED = re.compile(r'디폴트(?:는)? ("[^"]*"|\[[^\]]*\]|\{[^}]*\}|-?\d+(?:\.\d+)?(?:e[-+]?\d+)?|True|False|None)')


def param_texts(doc):
    """Each ":param" entry's text by parameter name, its more deeply indented continuation lines joined."""
    texts, indent, name = {}, None, None
    for line in (doc or "").splitlines():
        found = PARAM.match(line)
        if found:
            indent, name = len(found["indent"]), found["name"]
            texts[name] = found["text"]
        elif name and line.strip() and len(line) - len(line.lstrip()) > indent:
            texts[name] += " " + line.strip()
        else:
            name = None
    return texts


def stated_defaults(function):
    """The default each ":param" entry that mentions one states, by parameter name."""
    stated = {}
    for name, text in param_texts(function.__doc__).items():
        if "디폴트" not in text:
            continue
        values = STATED.findall(text)
        assert values, f"{name}: a default that cannot be read in {text!r}"
        stated[name] = ast.literal_eval(values[-1])
    return stated
