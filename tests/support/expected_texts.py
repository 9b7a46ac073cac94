"""The texts the tests expect the program to print and log, read from the one place that
writes them out for the C++ tests and the scripts alike: tests/support/ExpectedTexts.h.

    from expected_texts import EXPECTED
    EXPECTED.TERMINATED        # "\\nError: 4120: ...\\n\\n"

The header holds only `const std::string NAME = ...;` declarations whose value joins
string literals (with the escapes \\n \\t \\" \\\\) and, with "+", the names of texts
declared before; comments, its include and its namespace. Anything else in it stops
the import with the line it is on: a text read wrongly would make every check that
uses it wrong."""
import os
import re
import types

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ExpectedTexts.h")

_FIXED_LINES = ("#pragma once", "#include <string>", "namespace expected {", "} // namespace expected")
_COMMENT = re.compile(r"//[^\n]*")
_DECLARATION = re.compile(r"const std::string ([A-Z][A-Z0-9_]*) =")
# The value: literals side by side, joined by "+" to other literals and to names.
_OPERAND = re.compile(r'\s*(?:((?:"(?:[^"\\\n]|\\.)*"\s*)+)|([A-Z][A-Z0-9_]*)\s*)')
_PLUS = re.compile(r"\+")
_END = re.compile(r";")
_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


class HeaderError(ValueError):
    pass


def _decode(literal, line):
    def escape(match):
        character = match.group(1)
        if character not in _ESCAPES:
            raise HeaderError("%s:%d: escape \\%s is not read here" % (HEADER, line, character))
        return _ESCAPES[character]
    return re.sub(r"\\(.)", escape, literal)


def parse(text):
    """{name: text} of every declaration in text, the whole of which must be in the header's form."""
    texts = {}
    position = 0
    while True:
        while position < len(text) and text[position] in " \n":
            position += 1
        if position == len(text):
            return texts
        line = text.count("\n", 0, position) + 1
        end = text.find("\n", position)
        whole_line = text[position:end if end >= 0 else len(text)]
        comment = _COMMENT.match(text, position)
        declaration = _DECLARATION.match(text, position)
        if comment:
            position = comment.end()
        elif whole_line in _FIXED_LINES:
            position += len(whole_line)
        elif declaration:
            name = declaration.group(1)
            if name in texts:
                raise HeaderError("%s:%d: %s declared twice" % (HEADER, line, name))
            texts[name], position = _value(text, declaration.end(), texts, line)
        else:
            raise HeaderError("%s:%d: not a text declaration of the form const std::string NAME = \"...\";: %r"
                              % (HEADER, line, whole_line))


def _value(text, position, texts, line):
    """The text of the value that starts at position, and the position after its ";"."""
    parts = []
    while True:
        operand = _OPERAND.match(text, position)
        if operand is None or operand.end() == position:
            break
        literals, name = operand.groups()
        if name is not None and name not in texts:
            raise HeaderError("%s:%d: %s is not a text declared before" % (HEADER, line, name))
        parts.append(texts[name] if name is not None else
                     "".join(_decode(part, line) for part in _LITERAL.findall(literals)))
        position = operand.end()
        joined = _PLUS.match(text, position)
        if joined is None:
            end = _END.match(text, position)
            if end is not None:
                return "".join(parts), end.end()
            break
        position = joined.end()
    raise HeaderError("%s:%d: not a text declaration of the form const std::string NAME = \"...\" + NAME;"
                      % (HEADER, line))


def load(path=HEADER):
    with open(path, encoding="utf-8") as f:
        return types.SimpleNamespace(**parse(f.read()))


EXPECTED = load()
