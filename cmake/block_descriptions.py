#!/usr/bin/env python3
"""The block descriptions: blocks/NAME/NAME.toml for every block of
blocks/blocks.list, read and checked once for every front end's generator.

As a library (the front ends' generators import it):
    blocks = read_blocks(LIST)   # the Block of every line, in list order

As a command (CMake runs it when it configures):
    block_descriptions.py cmake LIST OUT.cmake    variables for CMake
    block_descriptions.py cpp LIST OUT.hpp        the tables of the C++ tests
    block_descriptions.py catalog LIST OUT.cpp    the runtime's catalog of the
                                                  blocks (runtime/catalog/catalog.hpp)
    block_descriptions.py man LIST IN.h2m OUT.h2m a manual page's include,
                                                  @BLOCKS@ the list of blocks

A description that does not follow docs/block-descriptions.md stops with
FILE: what is wrong, and exit status 1.
"""
import ast
import os
import re
import sys
import tomllib

IDENTIFIER = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")
BLOCK_NAME = re.compile(r"^[a-z][a-z0-9_]*$")

# The checks of each kind of parameter, in the order the blocks run them,
# each with its message key.
KINDS = {
    "dimensions": ["not_finite", "count", "below_one"],
    "positive": ["not_real_number", "not_positive"],
}


class DescriptionError(Exception):
    pass


class Expression:
    """A size formula over the block's symbols: numbers, symbols, + - * /,
    parentheses, min(a, b) and max(a, b)."""

    def __init__(self, text, where):
        self.text = text
        try:
            self.tree = ast.parse(text, mode="eval").body
        except SyntaxError as e:
            raise DescriptionError(f"{where}: '{text}' is no formula: {e.msg}")
        self.names = set()
        self._check(self.tree, where)

    def _check(self, node, where):
        if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult, ast.Div)):
            self._check(node.left, where)
            self._check(node.right, where)
        elif isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            self._check(node.operand, where)
        elif isinstance(node, ast.Name):
            self.names.add(node.id)
        elif isinstance(node, ast.Constant) and type(node.value) in (int, float):
            pass
        elif (isinstance(node, ast.Call) and isinstance(node.func, ast.Name)
              and node.func.id in ("min", "max") and len(node.args) == 2 and not node.keywords):
            for a in node.args:
                self._check(a, where)
        else:
            raise DescriptionError(f"{where}: '{self.text}' holds what a size formula cannot "
                                   f"(numbers, symbols, + - * /, min and max)")

    def value(self, symbols):
        def ev(n):
            if isinstance(n, ast.BinOp):
                a, b, op = ev(n.left), ev(n.right), type(n.op)
                return a + b if op is ast.Add else a - b if op is ast.Sub else \
                    a * b if op is ast.Mult else a / b
            if isinstance(n, ast.UnaryOp):
                return -ev(n.operand)
            if isinstance(n, ast.Name):
                return symbols[n.id]
            if isinstance(n, ast.Constant):
                return float(n.value)
            a, b = ev(n.args[0]), ev(n.args[1])
            return min(a, b) if n.func.id == "min" else max(a, b)
        return ev(self.tree)

    def cpp(self):
        """The formula in C++, every operation in parentheses so that it is
        evaluated in the grouping written."""
        def gen(n):
            if isinstance(n, ast.BinOp):
                op = {ast.Add: "+", ast.Sub: "-", ast.Mult: "*", ast.Div: "/"}[type(n.op)]
                return f"({gen(n.left)} {op} {gen(n.right)})"
            if isinstance(n, ast.UnaryOp):
                return f"(-{gen(n.operand)})"
            if isinstance(n, ast.Name):
                return n.id
            if isinstance(n, ast.Constant):
                return repr(float(n.value))
            return f"std::{n.func.id}({gen(n.args[0])}, {gen(n.args[1])})"
        return gen(self.tree)

    def __str__(self):
        return self.text


class Table:
    """One TOML table, its keys taken one by one, so that a key left over
    (a misspelt one) is reported."""

    def __init__(self, data, where):
        if not isinstance(data, dict):
            raise DescriptionError(f"{where}: expected a table")
        self.data = dict(data)
        self.where = where

    def take(self, key, kind, default=None, required=True):
        if key not in self.data:
            if required and default is None:
                raise DescriptionError(f"{self.where}: '{key}' is missing")
            return default
        value = self.data.pop(key)
        if kind == "text":
            if not isinstance(value, str) or not value.strip():
                raise DescriptionError(f"{self.where}: '{key}' must be a non-empty text")
            return value.strip()
        if kind == "texts":
            if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
                raise DescriptionError(f"{self.where}: '{key}' must be a list of texts")
            return value
        if kind == "table":
            return Table(value, f"{self.where}: {key}")
        if kind == "tables":
            if not isinstance(value, list):
                raise DescriptionError(f"{self.where}: '{key}' must be an array of tables")
            return [Table(v, f"{self.where}: {key} {i + 1}") for i, v in enumerate(value)]
        if kind == "bool":
            if not isinstance(value, bool):
                raise DescriptionError(f"{self.where}: '{key}' must be true or false")
            return value
        if kind == "integers":
            if not isinstance(value, list) or not all(isinstance(v, int) and v > 0 for v in value):
                raise DescriptionError(f"{self.where}: '{key}' must be a list of positive integers")
            return value
        raise AssertionError(kind)

    def done(self):
        if self.data:
            raise DescriptionError(f"{self.where}: unknown key(s) {', '.join(sorted(self.data))}")


def identifier(text, where):
    if not IDENTIFIER.match(text):
        raise DescriptionError(f"{where}: '{text}' is no name (a letter, then letters, digits and _)")
    return text


def paragraphs(text):
    """The text's paragraphs, each as one line."""
    return [" ".join(p.split()) for p in re.split(r"\n\s*\n", text.strip()) if p.strip()]


def numbers(literal, where):
    """The values of a real numeric literal: a number or a row [a b c]."""
    text = literal.strip()
    if text.startswith("[") and text.endswith("]"):
        text = text[1:-1]
    values = []
    for word in text.replace(",", " ").split():
        try:
            values.append(float(word))
        except ValueError:
            raise DescriptionError(f"{where}: '{literal}' is not a real number or a row of them")
    if not values:
        raise DescriptionError(f"{where}: '{literal}' holds no number")
    return values


class Parameter:
    def __init__(self, table, block):
        where = table.where
        self.name = identifier(table.take("name", "text"), where)
        self.kind = table.take("kind", "text")
        if self.kind not in KINDS:
            raise DescriptionError(f"{where}: kind '{self.kind}' is none of {', '.join(KINDS)}")
        self.label = table.take("label", "text")
        self.prompt = table.take("prompt", "text")
        self.meaning = table.take("meaning", "text")
        self.default = table.take("default", "text")
        self.usual = table.take("usual", "text", required=False)
        self.symbols = []
        self.from_inputs = None
        if self.kind == "dimensions":
            self.symbols = [identifier(s, where) for s in table.take("symbols", "texts")]
            self.from_inputs = table.take("from_inputs", "texts", required=False)
            if self.from_inputs is not None and len(self.from_inputs) != len(self.symbols):
                raise DescriptionError(f"{where}: from_inputs names {len(self.from_inputs)} "
                                       f"value(s) for {len(self.symbols)} symbol(s)")
        messages = table.take("messages", "table")
        self.messages = {}
        for check in KINDS[self.kind]:
            self.messages[check] = messages.take(check, "text")
        messages.done()
        table.done()

    @property
    def count(self):
        return len(self.symbols)


class Port:
    def __init__(self, table, block):
        self.name = identifier(table.take("name", "text"), table.where)
        self.rows = Expression(table.take("rows", "text"), table.where)
        self.cols = Expression(table.take("cols", "text"), table.where)
        self.meaning = table.take("meaning", "text")
        self.diagonal = table.take("diagonal", "bool", required=False) or False
        if self.diagonal and self.rows.text != self.cols.text:
            raise DescriptionError(f"{table.where}: a diagonal port is square: rows and cols "
                                   f"must be the same formula")
        table.done()

    @property
    def shape(self):
        return f"{self.rows} x {self.cols}"


class Options:
    """What every front end may ask of the outputs beside the module's raw
    ones, which the runtime's order/sign routine (core/svd/order.h) does
    after each step: `left`, `values` and `right` name the output ports it
    reorders (U, the diagonal S, V), and each option its texts."""

    NAMES = ("descending", "signs", "vector")

    def __init__(self, table, outputs):
        where = table.where
        by_name = {p.name: p for p in outputs}
        roles = {}
        for role in ("left", "values", "right"):
            port = table.take(role, "text")
            if port not in by_name:
                raise DescriptionError(f"{where}: {role} '{port}' is none of the output ports")
            roles[role] = by_name[port]
        self.left, self.values, self.right = roles["left"], roles["values"], roles["right"]
        if not self.values.diagonal:
            raise DescriptionError(f"{where}: values '{self.values.name}' must be a diagonal port")
        k = self.values.rows.text
        if self.left.cols.text != k or self.right.cols.text != k:
            raise DescriptionError(f"{where}: the columns of {self.left.name} and {self.right.name} "
                                   f"must be the rows of {self.values.name}, {k}")
        self.texts = {}
        for name in self.NAMES:
            option = table.take(name, "table")
            self.texts[name] = (option.take("label", "text"),
                                " ".join(option.take("meaning", "text").split()))
            if name == "vector":
                self.vector_name = identifier(option.take("name", "text"), option.where)
                if self.vector_name in by_name:
                    raise DescriptionError(f"{option.where}: '{self.vector_name}' is an output "
                                           f"port's name already")
            option.done()
        table.done()

    def label(self, name):
        return self.texts[name][0]

    def meaning(self, name):
        return self.texts[name][1]


class Block:
    def __init__(self, path, name, core):
        self.path = path
        self.core = core
        try:
            with open(path, "rb") as f:
                data = tomllib.load(f)
        except FileNotFoundError:
            raise DescriptionError(f"{path}: the description of block {name} is missing")
        except tomllib.TOMLDecodeError as e:
            raise DescriptionError(f"{path}: {e}")
        t = Table(data, path)
        self.name = t.take("name", "text")
        if self.name != name:
            raise DescriptionError(f"{path}: name '{self.name}', but the block list says '{name}'")
        self.title = t.take("title", "text")
        self.purpose = t.take("purpose", "text")
        self.description = paragraphs(t.take("description", "text"))
        self.nonfinite = paragraphs(t.take("nonfinite", "text"))
        # The outputs depend on the present inputs alone: a front end may
        # keep an instance open and step it again in a later call.
        self.stateless = t.take("stateless", "bool", default=False)
        derived = t.take("derived", "table", required=False)
        self.derived = {}
        for key in list(derived.data if derived else []):
            self.derived[identifier(key, derived.where)] = Expression(derived.take(key, "text"),
                                                                      derived.where)
        self.parameters = [Parameter(p, self) for p in t.take("parameters", "tables", default=[])]
        limits = t.take("limits", "table")
        self.limit_message = limits.take("message", "text")
        self.quantities = [Expression(q, limits.where) for q in limits.take("quantities", "texts")]
        limits.done()
        self.inputs = [Port(p, self) for p in t.take("inputs", "tables", default=[])]
        self.outputs = [Port(p, self) for p in t.take("outputs", "tables", default=[])]
        options = t.take("options", "table", required=False)
        self.options = Options(options, self.outputs) if options else None
        self.cases = []
        for case in t.take("cases", "tables", default=[]):
            literals = case.take("parameters", "texts")
            if len(literals) != len(self.parameters):
                raise DescriptionError(f"{case.where}: {len(literals)} parameter(s), the block has "
                                       f"{len(self.parameters)}")
            self.cases.append((literals, [numbers(l, case.where) for l in literals]))
            case.done()
        if not self.cases:
            raise DescriptionError(f"{path}: no case: the tests need at least one parameter set")
        self.octave = t.take("octave", "table")
        self.octave_example = self.octave.take("example", "text")
        self.octave_demo = self.octave.take("demo", "text")
        self.octave_options = self.octave.take("options", "texts", default=[])
        self.octave_notes = paragraphs(self.octave.take("notes", "text", default=""))
        self.octave.done()
        x = t.take("xcos", "table")
        self.xcos_dialog = x.take("dialog", "text")
        self.xcos_size = x.take("size", "integers")
        if len(self.xcos_size) != 2:
            raise DescriptionError(f"{x.where}: size must be [width, height]")
        self.xcos_icon = x.take("icon", "text")
        self.xcos_colour = x.take("colour", "text")
        if not re.match(r"^#[0-9a-fA-F]{6}$", self.xcos_colour):
            raise DescriptionError(f"{x.where}: colour must be #rrggbb")
        self.xcos_example = paragraphs(x.take("example", "text"))
        self.xcos_script = x.take("script", "text")
        self.xcos_see_also = [identifier(i, x.where) for i in x.take("see_also", "texts", default=[])]
        # The options a block from the palette has (0 where not given).
        defaults = x.take("options", "table", required=False)
        self.xcos_options = {}
        if defaults is not None:
            if self.options is None:
                raise DescriptionError(f"{defaults.where}: the block has no [options]")
            for name, top in (("descending", 1), ("signs", 1), ("vector", 2)):
                value = defaults.data.pop(name, 0)
                if type(value) is not int or not 0 <= value <= top:
                    raise DescriptionError(f"{defaults.where}: {name} must be a whole number "
                                           f"from 0 to {top}")
                self.xcos_options[name] = value
            defaults.done()
        x.done()
        t.done()
        self._check_names()

    @property
    def symbols(self):
        return [s for p in self.parameters for s in p.symbols]

    @property
    def xcos_name(self):
        return self.name.upper()

    def _check_names(self):
        known = set(self.symbols)
        for key, e in self.derived.items():
            self._known(e, known, "derived " + key)
            known.add(key)
        for e in self.quantities:
            self._known(e, known, "limits")
        for port in self.inputs + self.outputs:
            self._known(port.rows, known, "port " + port.name)
            self._known(port.cols, known, "port " + port.name)
        for option in self.octave_options:
            if not self.options or option not in Options.NAMES or option == "vector":
                raise DescriptionError(f"{self.path}: octave: options: '{option}' is none of the "
                                       f"block's options descending and signs")
        ports = [p.name for p in self.inputs + self.outputs]
        if len(set(ports)) != len(ports):
            raise DescriptionError(f"{self.path}: two ports of the same name")
        names = [p.name for p in self.parameters]
        if len(set(names)) != len(names):
            raise DescriptionError(f"{self.path}: two parameters of the same name")
        inputs = {p.name for p in self.inputs}
        for p in self.parameters:
            for source in p.from_inputs or []:
                port, _, what = source.partition(".")
                if port not in inputs or what not in ("rows", "cols"):
                    raise DescriptionError(f"{self.path}: parameter {p.name}: from_inputs '{source}' "
                                           f"is not INPUT.rows or INPUT.cols of an input port")

    def _known(self, expression, known, what):
        unknown = expression.names - known
        if unknown:
            raise DescriptionError(f"{self.path}: {what}: '{expression}' names {', '.join(sorted(unknown))}, "
                                   f"which no parameter's symbols or derived value define")

    def symbol_values(self, values):
        """Every symbol and derived value for the dimension values given in
        the order of self.symbols."""
        env = dict(zip(self.symbols, values))
        for key, e in self.derived.items():
            env[key] = e.value(env)
        return env

    def messages(self):
        """Every message the block gives for its parameters, in check order."""
        out = []
        for p in self.parameters:
            out += [m for m in p.messages.values() if m not in out]
        if self.limit_message not in out:
            out.append(self.limit_message)
        return out


def read_list(path):
    """(name, core) for every line of the block list."""
    blocks = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if not BLOCK_NAME.match(words[0]) or words[1:] not in ([], ["core"]):
                raise DescriptionError(f"{path}:{number}: expected a block name and at most 'core'")
            blocks.append((words[0], words[1:] == ["core"]))
    return blocks


def read_blocks(list_path):
    folder = os.path.dirname(os.path.abspath(list_path))
    return [Block(os.path.join(folder, name, name + ".toml"), name, core)
            for name, core in read_list(list_path)]


def wrap(text, width, prefix=""):
    """The words of text in lines of at most width columns (a longer word
    alone on its line), each line starting with prefix."""
    lines, line = [], ""
    for word in text.split():
        if line and len(prefix) + len(line) + 1 + len(word) > width:
            lines.append(prefix + line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    return lines + [prefix + line] if line else lines


def control_fields(template, values, width):
    """A file of "Key: value" fields (a package's DESCRIPTION) with every
    @NAME@ of `values` filled in, and the Description field, when it held
    one, wrapped again: its continuation lines start with a blank."""
    lines = template.split("\n")
    out, i = [], 0
    while i < len(lines):
        end = i + 1
        while end < len(lines) and lines[end].startswith(" "):
            end += 1
        field = " ".join(line.strip() for line in lines[i:end])
        filled = field
        for key, value in values.items():
            filled = filled.replace(f"@{key}@", value)
        if filled == field:
            out += lines[i:end]
        elif not field.startswith("Description:"):
            out.append(filled)
        else:
            head, *rest = wrap(filled, width)
            out += [head] + wrap(" ".join(rest), width, " ")
        i = end
    return "\n".join(out)


def generate(argv, doc, files_of, folders):
    """The main of a front end's generator: GENERATOR LIST OUT. files_of
    (blocks) gives {path in OUT: text}; in each of `folders` the files it
    did not give (those of a block no longer listed) are removed."""
    if len(argv) != 3:
        print(doc, file=sys.stderr)
        return 2
    try:
        files = files_of(read_blocks(argv[1]))
    except DescriptionError as e:
        print(e, file=sys.stderr)
        return 1
    for path, text in files.items():
        write(os.path.join(argv[2], path), text)
    for folder in folders:
        prune(os.path.join(argv[2], folder),
              {os.path.basename(p) for p in files if os.path.dirname(p) == folder})
    return 0


def sentence(items):
    """'a', 'a and b', 'a, b and c'."""
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def write(path, text):
    """Writes text to path unless it holds that already (so that what depends
    on it is not rebuilt)."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def prune(folder, keep):
    """Removes the files of folder that are not in keep: what a generator
    wrote for a block that is no longer listed."""
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and name not in keep:
                os.remove(path)


def cmake_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def write_cmake(blocks, out):
    lines = ["# Made from the block descriptions by cmake/block_descriptions.py.\n"]
    lines.append(f"set(LUM_BLOCK_DESCRIPTIONS {' '.join(b.path for b in blocks)})\n")
    for b in blocks:
        lines.append(f"set(LUM_BLOCK_TITLE_{b.name} {cmake_quoted(b.title)})\n")
        # Its first parameter set, the literals parted by "|" (a number's
        # literal holds none).
        lines.append(f"set(LUM_BLOCK_CASE_{b.name} {cmake_quoted('|'.join(b.cases[0][0]))})\n")
        # The rows and columns of its inputs at that parameter set, "3 2;2 4".
        env = b.symbol_values([v for p, values in zip(b.parameters, b.cases[0][1])
                               if p.kind == "dimensions" for v in values])
        shapes = ";".join(f"{int(p.rows.value(env))} {int(p.cols.value(env))}" for p in b.inputs)
        lines.append(f"set(LUM_BLOCK_INPUT_SHAPES_{b.name} {cmake_quoted(shapes)})\n")
    # "a matrix product (lumprod), a thin ... (lumfactor) and ..."
    phrase = sentence([f"{article(b.title)} {b.title} ({b.name})" for b in blocks])
    lines.append(f"set(LUM_BLOCKS_PHRASE {cmake_quoted(phrase)})\n")
    # The Debian package's first sentence, in lines of at most 72 columns.
    first = wrap(f"Plug-in blocks for block-diagram simulations: {phrase}, with bit-exact results.", 72)
    lines.append(f"set(LUM_PACKAGE_SENTENCE {cmake_quoted(chr(10).join(first))})\n")
    write(out, "".join(lines))


def article(words):
    return "an" if words[0] in "aeiou" else "a"


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cpp_formulas(b, exprs):
    """A C++ lambda from the block's dimension values, in the order of its
    symbols, to the values of the formulas exprs."""
    lets = "".join(f"const double {s} = v[{i}]; " for i, s in enumerate(b.symbols))
    lets += "".join(f"const double {k} = {e.cpp()}; " for k, e in b.derived.items())
    used = set().union(*[e.names for e in exprs]) if exprs else set()
    unused = "".join(f"(void){s}; " for s in list(b.symbols) + list(b.derived) if s not in used)
    return (f"[](const std::vector<double>& v) {{ (void)v; {lets}{unused}"
            f"return std::vector<double>{{{', '.join(e.cpp() for e in exprs)}}}; }}")


def write_cpp(blocks, out):
    """The descriptions as tables for the tests and fuzz targets in C++
    (the ports' names and matrices are the runtime's catalog's)."""
    o = ["// Made from the block descriptions (blocks/NAME/NAME.toml) by\n"
         "// cmake/block_descriptions.py: what the tests that drive every block\n"
         "// know of each.\n"
         "#pragma once\n\n#include <algorithm>\n#include <string>\n#include <vector>\n\n"
         "namespace lumdesc {\n\n"
         "enum class Kind { dimensions, positive };\n\n"
         "struct Parameter {\n  std::string name;\n  Kind kind;\n"
         "  std::size_t count;  // the elements of a dimension vector\n"
         "  // The message of each check, in the order the block checks:\n"
         "  // dimensions: not finite, count, below one; positive: not a real\n"
         "  // number, not positive.\n"
         "  std::vector<std::string> messages;\n};\n\n"
         "struct Case {\n  std::vector<std::string> literals;  // as sfhost takes them\n"
         "  std::vector<std::vector<double>> values;\n};\n\n"
         "// Formulas over the symbols of the dimension vectors, in their order.\n"
         "using Formulas = std::vector<double> (*)(const std::vector<double>&);\n\n"
         "struct Block {\n  std::string name;\n  std::vector<Parameter> parameters;\n"
         "  std::string limitMessage;\n"
         "  Formulas quantities;  // each must stay below 2^31\n"
         "  std::vector<Case> cases;\n"
         "  std::vector<std::string> messages;  // every parameter message\n};\n\n"
         "inline const std::vector<Block>& blocks() {\n  static const std::vector<Block> all = {\n"]
    for b in blocks:
        formulas = lambda exprs: cpp_formulas(b, exprs)
        params = ", ".join(
            f"{{{cpp_string(p.name)}, Kind::{p.kind}, {p.count}, "
            f"{{{', '.join(cpp_string(p.messages[c]) for c in KINDS[p.kind])}}}}}"
            for p in b.parameters)
        cases = ", ".join(
            "{{" + ", ".join(cpp_string(l) for l in lits) + "}, {" +
            ", ".join("{" + ", ".join(repr(v) for v in vals) + "}" for vals in values) + "}}"
            for lits, values in b.cases)
        o.append(f"    {{{cpp_string(b.name)},\n     {{{params}}},\n     {cpp_string(b.limit_message)},\n"
                 f"     {formulas(b.quantities)},\n"
                 f"     {{{cases}}},\n"
                 f"     {{{', '.join(cpp_string(m) for m in b.messages())}}}}},\n")
    o.append("  };\n  return all;\n}\n\n"
             "// The description of block `name`; nullptr when there is none.\n"
             "inline const Block* find(const std::string& name) {\n"
             "  for (const Block& b : blocks())\n    if (b.name == name) return &b;\n"
             "  return nullptr;\n}\n\n}  // namespace lumdesc\n")
    write(out, "".join(o))


def write_catalog(blocks, out):
    """The runtime's catalog of the blocks (runtime/catalog/catalog.hpp)."""
    def text(t):
        return "nullptr" if t is None else cpp_string(" ".join(t.split()))

    def span(kind, name, items):
        return f"std::span<const {kind}>(k{name})" if items else "{}"

    o = ["// Made from the block descriptions (blocks/NAME/NAME.toml) by\n"
         "// cmake/block_descriptions.py when the runtime is built.\n"
         "#include <algorithm>\n\n#include \"catalog.hpp\"\n\n"
         "namespace lumcat {\n\nnamespace {\n\n"]
    entries = []
    for b in blocks:
        n = b.name
        if b.parameters:
            o.append(f"const Parameter kParameters_{n}[] = {{\n" + "".join(
                f"    {{{cpp_string(p.name)}, {text(p.label)}, {text(p.meaning)}, {text(p.usual)}, "
                f"{text(p.default)}, {p.count}}},\n" for p in b.parameters) + "};\n")
        for side, ports in (("Inputs", b.inputs), ("Outputs", b.outputs)):
            if ports:
                o.append(f"const Port k{side}_{n}[] = {{\n" + "".join(
                    f"    {{{cpp_string(p.name)}, {text(p.meaning)}, "
                    f"{'true' if p.diagonal else 'false'}}},\n" for p in ports) + "};\n")
        lets = "".join(f"  const double {s} = v[{i}];\n" for i, s in enumerate(b.symbols))
        lets += "".join(f"  const double {k} = {e.cpp()};\n" for k, e in b.derived.items())
        shapes = [e for port in b.inputs + b.outputs for e in (port.rows, port.cols)]
        used = set().union(*[e.names for e in shapes]) if shapes else set()
        for k, e in b.derived.items():
            if k in used:
                used |= e.names
        unused = "".join(f"  (void){s};\n" for s in list(b.symbols) + list(b.derived) if s not in used)
        silent = "" if shapes else "  (void)v;\n  (void)out;\n"
        o.append(f"void shapes_{n}(const double* v, double* out) {{\n{silent}"
                 f"{lets}{unused}" +
                 "".join(f"  out[{i}] = {e.cpp()};\n" for i, e in enumerate(shapes)) + "}\n")
        factors = "nullptr"
        if b.options:
            index = {p.name: i for i, p in enumerate(b.outputs)}
            f = b.options
            o.append(f"const Factors kFactors_{n} = {{{index[f.left.name]}, {index[f.values.name]}, "
                     f"{index[f.right.name]}, {cpp_string(f.vector_name)}}};\n")
            factors = f"&kFactors_{n}"
        o.append("\n")
        entries.append(f"    {{{cpp_string(n)}, {text(b.title)}, "
                       f"{span('Parameter', 'Parameters_' + n, b.parameters)},\n"
                       f"     {span('Port', 'Inputs_' + n, b.inputs)}, "
                       f"{span('Port', 'Outputs_' + n, b.outputs)}, shapes_{n}, {factors}}},\n")
    o.append("const Block kBlocks[] = {\n" + "".join(entries) + "};\n\n}  // namespace\n\n"
             "std::span<const Block> blocks() { return kBlocks; }\n\n"
             "const Block* find(std::string_view name) {\n"
             "  const auto it = std::find_if(std::begin(kBlocks), std::end(kBlocks),\n"
             "                               [&](const Block& b) { return name == b.name; });\n"
             "  return it == std::end(kBlocks) ? nullptr : &*it;\n}\n\n}  // namespace lumcat\n")
    # Written each time: the build runs this when a description is newer.
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(o))


def roff(text):
    """Text for a line of a manual page: backslashes, hyphens and the
    multiplication sign as roff writes them, a leading dot or quote
    guarded."""
    text = text.replace("\\", "\\e").replace("-", "\\-").replace("×", "\\(mu")
    return "\\&" + text if text[:1] in (".", "'") else text


def write_man(blocks, template, out):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    listed = sentence([f"\\fB{b.name}\\fR ({roff(b.title)})" for b in blocks])
    write(out, text.replace("@BLOCKS@", listed))


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "cmake":
            write_cmake(read_blocks(argv[2]), argv[3])
        elif len(argv) == 4 and argv[1] == "cpp":
            write_cpp(read_blocks(argv[2]), argv[3])
        elif len(argv) == 4 and argv[1] == "catalog":
            write_catalog(read_blocks(argv[2]), argv[3])
        elif len(argv) == 5 and argv[1] == "man":
            write_man(read_blocks(argv[2]), argv[3], argv[4])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except DescriptionError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
