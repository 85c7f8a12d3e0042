#!/usr/bin/env python3
"""The Octave files of every block, made from the block descriptions:

    describe.py LIST OUT

writes into OUT
    help/NAME.m       the help of the block's MEX file (the size request),
                      which Octave reads from beside it, with the tests
                      and demo of blocks/NAME/octave/NAME.tst;
    short_forms.cc    every block's short form NAME_run, compiled into
                      __lumblocks_run__.oct: a table each for
                      frontends/octave/run/short_form.cc (the dimension
                      vector taken from the inputs' sizes, the usual
                      values, the options it applies) and its help;
    inst/NAME_run.cc-tst  the tests of the short form, from
                      blocks/NAME/octave/NAME_run.tst, and its demo, where
                      Octave's test and demo look for a compiled function's;
    PKG_ADD, PKG_DEL  the autoloads of the compiled functions;
    INDEX             the package's index;
    DESCRIPTION.in    the package's description (@VERSION@ left for CMake).

LIST is blocks/blocks.list. Nothing here knows a block: what differs
between them is in their descriptions.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import block_descriptions as bd  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def texinfo(text):
    return text.replace("@", "@@").replace("{", "@{").replace("}", "@}")


def wrapped(text):
    """Text as help comment lines within 76 columns."""
    return "\n".join(bd.wrap(text, 76, "## ")) + "\n"


def commented(code):
    return "".join(f"%! {line}".rstrip() + "\n" for line in code.strip().split("\n"))


def block_tests(block, file):
    """The %! blocks of blocks/NAME/octave/FILE.tst, when there is one."""
    path = os.path.join(os.path.dirname(block.path), "octave", file + ".tst")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return "\n" + f.read().rstrip() + "\n"


def dims_text(p):
    return "[" + " ".join(p.symbols) + "]"


def parameter_text(p):
    if p.kind == "dimensions":
        return f"@var{{{p.name}}}, the dimension vector {dims_text(p)}: {texinfo(p.meaning)}"
    return f"@var{{{p.name}}}, {texinfo(p.meaning)}"


def call_params(block):
    """The dialog parameters as lumblocks_run takes them, in the symbols'
    names: [m p n], or {[m n], tol}."""
    texts = [dims_text(p) if p.kind == "dimensions" else p.name for p in block.parameters]
    return texts[0] if len(texts) == 1 else "@{" + ", ".join(texts) + "@}"


def outputs_list(names):
    return names[0] if len(names) == 1 else "[" + ", ".join(names) + "]"


def width(port):
    """rows*cols of a port, as a formula of its symbols."""
    def factor(e):
        t = str(e)
        return t if t.isidentifier() or t.replace(".", "", 1).isdigit() else f"({t})"
    return f"{factor(port.rows)}*{factor(port.cols)}"


def ports_text(block):
    items = [f"input {p.name} ({p.shape}), {p.meaning}" for p in block.inputs]
    items += [f"output {p.name} ({p.shape}), {p.meaning}" for p in block.outputs]
    return "; ".join(items)


def short_name(block):
    return block.name + "_run"


def short_arguments(block):
    """The short form's arguments: the inputs, then every parameter that is
    not taken from the inputs (those with a usual value may be left out)."""
    required = [p.name for p in block.inputs]
    optional = []
    for p in block.parameters:
        if p.from_inputs is not None:
            continue
        (optional if p.usual is not None else required).append(p)
    return required, optional


def mex_help(block, blocks):
    others = [b.name for b in blocks if b is not block]
    params = ", ".join(f"@var{{{p.name}}}" for p in block.parameters)
    head = "## " + (f"The block @code{{{block.name}}} ({texinfo(block.title)}): "
                    f"{texinfo(block.purpose)}.")
    text = "## -*- texinfo -*-\n"
    text += (f"## @deftypefn {{}} {{[@var{{sizes}}, @var{{in_widths}}, @var{{out_widths}}, @var{{work}}] =}} "
             f"{block.name} (@var{{t}}, @var{{x}}, @var{{u}}, 0{', ' + params if params else ''})\n")
    text += wrapped(head[3:])
    for para in block.description:
        text += "##\n" + wrapped(texinfo(para))
    label = "Parameter" if len(block.parameters) == 1 else "Parameters"
    text += "##\n" + wrapped(f"{label}: " + "; ".join(parameter_text(p) for p in block.parameters) + ".")
    text += "##\n" + wrapped(f"Ports: {texinfo(ports_text(block))}. The matrices travel as flat "
                             "column-major signals of doubles.")
    ins = ", ".join(width(p) for p in block.inputs)
    outs = ", ".join(width(p) for p in block.outputs)
    in_names = bd.sentence([p.name for p in block.inputs])
    out_names = bd.sentence([p.name for p in block.outputs])
    plural = lambda ports: "s" if len(ports) != 1 else ""
    text += ("##\n## Outputs of the size request (flag 0, the only request served here;\n"
             "## @var{t}, @var{x} and @var{u} are not used):\n## @table @var\n## @item sizes\n"
             "## 1x7: continuous states, discrete states, total output width, total input\n"
             "## width, 0, direct feedthrough, number of sample times.\n## @item in_widths\n")
    text += wrapped(f"the width{plural(block.inputs)} of the input port{plural(block.inputs)} "
                    f"{in_names}: {ins}.")
    text += "## @item out_widths\n"
    text += wrapped(f"the width{plural(block.outputs)} of the output port{plural(block.outputs)} "
                    f"{out_names}: {outs}.")
    text += ("## @item work\n## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.\n"
             "## @end table\n##\n")
    example = ", ".join(block.cases[0][0])
    text += f"## @example\n## sizes = {block.name} ([], [], [], 0, {example})\n## @end example\n##\n"
    outs_call = outputs_list([p.name for p in block.outputs])
    required, optional = short_arguments(block)
    short_args = ", ".join(required + [p.name for p in optional])
    text += wrapped(f"To compute with the block on data, use @code{{lumblocks_run}}: "
                    f"@code{{{outs_call} = lumblocks_run (\"{block.name}\", {call_params(block)}, "
                    f"{', '.join(p.name for p in block.inputs)})}}, or its short form "
                    f"@code{{{outs_call} = {short_name(block)} ({short_args})}}.")
    text += "##\n" + f"## @seealso{{{', '.join(['lumblocks_run', short_name(block)] + others)}}}\n"
    text += "## @end deftypefn\n"
    text += (f"function varargout = {block.name} (varargin)\n"
             f"  error (\"{block.name}: the MEX file of the block is missing from the package\");\n"
             "endfunction\n")
    text += block_tests(block, block.name)
    text += "\n%!demo\n" + commented(block.octave_demo)
    return text


def short_help(block, blocks):
    """The short form's help, texinfo, as Octave shows it."""
    name = short_name(block)
    required, optional = short_arguments(block)
    outs = [p.name for p in block.outputs]
    options = block.options
    forms = [f"@var{{{options.vector_name}}}"] if options else []
    forms.append(outputs_list([f"@var{{{o}}}" for o in outs]))
    signatures = []
    for out_vars in forms:
        for n in range(len(optional) + 1):
            args = [f"@var{{{a}}}" for a in required] + [f"@var{{{p.name}}}" for p in optional[:n]]
            signatures.append(f"{{{out_vars} =}} {name} ({', '.join(args)})")
    if options:
        signatures.append(f"{{@dots{{}} =}} {name} (@dots{{}}, @var{{option}}, @var{{value}}, @dots{{}})")
    text = "-*- texinfo -*-\n"
    text += f"@deftypefn{' ' if len(signatures) > 1 else ''} {{}} {signatures[0]}\n"
    for s in signatures[1:]:
        text += f"@deftypefnx {{}} {s}\n"
    inputs = bd.sentence([f"@var{{{p.name}}} ({p.shape})" for p in block.inputs])
    one = len(block.inputs) == 1
    results = "; ".join(f"@var{{{p.name}}} ({p.shape}), {texinfo(p.meaning)}" for p in block.outputs)
    lines = [f"The block @code{{{block.name}}} ({texinfo(block.title)}) on {inputs}: "
             f"{'a matrix, or an array' if one else 'matrices, or arrays'} of T such matrices "
             f"along {'its' if one else 'their'} third dimension, one per step. At each step "
             f"it gives {results}."]
    lines += [texinfo(para) for para in block.description]
    notes = []
    if options:
        notes.append(f"With one output (or none) it gives only {texinfo(options.meaning('vector'))} "
                     f"({options.values.rows} x 1 x T for T steps).")
    if not one:
        notes.append("An input that is one matrix serves every step of the others.")
    symbols = [s for p in block.parameters if p.from_inputs is not None for s in p.symbols]
    for p in block.parameters:
        if p.from_inputs is not None:
            notes.append(f"The dimension vector {dims_text(p)} comes from the sizes of the inputs.")
        elif p.usual is not None:
            notes.append(f"@var{{{p.name}}} is {texinfo(p.usual)} when not given, or given as "
                         "@code{[]}.")
    notes.append(f"When one of {bd.sentence(symbols).replace(' and ', ' or ')} is 0, the block, "
                 "which takes no empty matrix, does not run: each output is zeros of its shape, "
                 "as Octave's own functions give.")
    call = ", ".join([p.name for p in block.inputs] + [f'"{o}", true' for o in block.octave_options])
    notes.append(f"The same as @code{{lumblocks_run (\"{block.name}\", {call_params(block)}, {call})}}, "
                 "with the outputs shaped as matrices.")
    lines.append(" ".join(notes))
    if options:
        described = [f"@qcode{{\"{o}\"}} (@code{{{'true' if o in block.octave_options else 'false'}}} "
                     f"unless given): {texinfo(options.meaning(o))}" for o in ("descending", "signs")]
        lines.append("Options follow the arguments as names and values, each value @code{true} "
                     f"or @code{{false}}: {'; '.join(described)}. Every value keeps its bits.")
    lines += [texinfo(para) for para in block.octave_notes]
    for line in lines:
        text += "\n" + "\n".join(bd.wrap(line, 76)) + "\n"
    text += f"\n@example\n{texinfo(block.octave_example)}\n@end example\n"
    others = [short_name(b) for b in blocks if b is not block]
    text += f"@seealso{{{', '.join(['lumblocks_run'] + others + [block.name])}}}\n@end deftypefn\n"
    return text


def cpp_text(text):
    """text as C++ string literals, a line each with its \\n."""
    return "\n".join("    " + bd.cpp_string(line)[:-1] + '\\n"'
                     for line in text.rstrip("\n").split("\n"))


def short_form_cpp(block, blocks):
    """The table of the block's short form and its interpreter function."""
    name = short_name(block)
    inputs = [p.name for p in block.inputs]
    params = []
    for p in block.parameters:
        sources = []
        for source in p.from_inputs or []:
            port, _, what = source.partition(".")
            sources.append(f"{{{inputs.index(port)}, {'true' if what == 'rows' else 'false'}}}")
        usual = bd.numbers(p.usual, block.path) if p.usual is not None else []
        params.append(f"{{{bd.cpp_string(p.name)}, {{{', '.join(sources)}}}, "
                      f"{'true' if p.usual is not None else 'false'}, "
                      f"{{{', '.join(repr(v) for v in usual)}}}}}")
    outputs = ", ".join(bd.cpp_string(p.name) for p in block.outputs)
    values = block.outputs.index(block.options.values) if block.options else -1
    flag = lambda o: "1" if o in block.octave_options else "0"
    defaults = f"{{{flag('descending')}, {flag('signs')}, LUMBLOCKS_VECTOR_NONE}}"
    shapes = lambda ports: bd.cpp_formulas(block, [e for p in ports for e in (p.rows, p.cols)])
    return (f"// {block.name}\n"
            f"namespace {{\nconst lumoct::Form k_{block.name} = {{\n"
            f"    {bd.cpp_string(name)}, {bd.cpp_string(block.name)},\n"
            f"    {{{', '.join(bd.cpp_string(i) for i in inputs)}}},\n"
            f"    {{{outputs}}},\n"
            f"    {{{', '.join(params)}}},\n"
            f"    {values}, {defaults}, {'true' if block.stateless else 'false'},\n"
            f"    {shapes(block.inputs)},\n"
            f"    {shapes(block.outputs)}}};\n}}  // namespace\n\n"
            f"DEFUN_DLD(\n    {name}, args, nargout,\n{cpp_text(short_help(block, blocks))}) {{\n"
            f"  return lumoct::runShortForm(k_{block.name}, args, nargout);\n}}\n")


def short_forms(blocks):
    """short_forms.cc: every block's short form, compiled into
    __lumblocks_run__.oct; its PKG_ADD lines tell Octave where each is."""
    text = ("// The short forms NAME_run of every block, made from the block\n"
            "// descriptions by frontends/octave/describe.py: a table each, read by\n"
            "// frontends/octave/run/short_form.cc.\n"
            "#include <algorithm>\n#include <string>\n#include <vector>\n\n"
            "#include \"short_form.h\"\n\n"
            "// Where Octave finds the functions of __lumblocks_run__.oct (pkg install\n"
            "// writes these lines into the package's PKG_ADD and PKG_DEL).\n")
    for action, word in (("", "ADD"), (', "remove"', "DEL")):
        text += "".join(f"// PKG_{word}: {line}\n" for line in pkg_file(blocks, action).splitlines())
    text += "\n"
    text += "\n".join(short_form_cpp(b, blocks) for b in blocks)
    stateless = [bd.cpp_string(b.name) for b in blocks if b.stateless]
    text += ("\n"
             "bool lumoct::statelessBlock(const std::string& name) {\n"
             f"  const std::vector<std::string> names = {{{', '.join(stateless)}}};\n"
             "  return std::find(names.begin(), names.end(), name) != names.end();\n}\n")
    return text


def short_tests(block):
    """NAME_run.cc-tst: where Octave's test and demo find the tests and the
    demo of a compiled function."""
    return (f"## The tests and the demo of {short_name(block)}, in __lumblocks_run__.oct.\n"
            + block_tests(block, short_name(block)) + "\n%!demo\n" + commented(block.octave_example))


# The functions of __lumblocks_run__.oct besides the one of its name.
def compiled_functions(blocks):
    return [short_name(b) for b in blocks] + ["__lumblocks_kept__"]


def pkg_file(blocks, action):
    """PKG_ADD (action "") or PKG_DEL (", \"remove\""): the autoloads of
    the compiled functions, relative to the folder of the file."""
    return "".join(f"autoload (\"{f}\", \"__lumblocks_run__.oct\"{action});\n"
                   for f in compiled_functions(blocks))


def index(blocks):
    text = "lumblocks >> Linear-algebra S-function blocks\nRunning blocks on data\n lumblocks_run\n"
    text += "".join(f" {short_name(b)}\n" for b in blocks)
    text += "Blocks (the command-line size request)\n"
    text += "".join(f" {b.name}\n" for b in blocks)
    return text


def description(blocks):
    """The package's DESCRIPTION.in with the blocks named."""
    with open(os.path.join(HERE, "package", "DESCRIPTION.in"), encoding="utf-8") as f:
        template = f.read()
    listed = bd.sentence([f"{b.name} ({b.title})" for b in blocks])
    first = "The blocks" if len(blocks) > 1 else "The block"
    return bd.control_fields(template, {"BLOCKS": f"{first} {listed}."}, 78)


def files_of(blocks):
    files = {"INDEX": index(blocks), "DESCRIPTION.in": description(blocks),
             "short_forms.cc": short_forms(blocks), "PKG_ADD": pkg_file(blocks, ""),
             "PKG_DEL": pkg_file(blocks, ', "remove"')}
    for b in blocks:
        files[f"help/{b.name}.m"] = mex_help(b, blocks)
        files[f"inst/{short_name(b)}.cc-tst"] = short_tests(b)
    return files


if __name__ == "__main__":
    sys.exit(bd.generate(sys.argv, __doc__, files_of, ["help", "inst"]))
