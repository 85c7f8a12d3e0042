#!/usr/bin/env python3
"""The Octave files of every block, made from the block descriptions:

    describe.py LIST OUT

writes into OUT
    help/NAME.m       the help of the block's MEX file (the size request),
                      which Octave reads from beside it, with the tests
                      and demo of blocks/NAME/octave/NAME.tst;
    inst/NAME_run.m   its short form: the dimension vector taken from the
                      inputs' sizes, the outputs shaped as the matrices the
                      module declares, with blocks/NAME/octave/NAME_run.tst;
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


def short_form(block, blocks):
    name = short_name(block)
    required, optional = short_arguments(block)
    outs = [p.name for p in block.outputs]
    out_vars = outputs_list([f"@var{{{o}}}" for o in outs])
    signatures = []
    for n in range(len(optional) + 1):
        args = [f"@var{{{a}}}" for a in required] + [f"@var{{{p.name}}}" for p in optional[:n]]
        signatures.append(f"{{{out_vars} =}} {name} ({', '.join(args)})")
    text = "## -*- texinfo -*-\n"
    text += f"## @deftypefn{' ' if len(signatures) > 1 else ''} {{}} {signatures[0]}\n"
    for s in signatures[1:]:
        text += f"## @deftypefnx {{}} {s}\n"
    inputs = bd.sentence([f"@var{{{p.name}}} ({p.shape})" for p in block.inputs])
    one = len(block.inputs) == 1
    results = "; ".join(f"@var{{{p.name}}} ({p.shape}), {texinfo(p.meaning)}" for p in block.outputs)
    text += wrapped(f"The block @code{{{block.name}}} ({texinfo(block.title)}) on {inputs}: "
                    f"{'a matrix, or an array' if one else 'matrices, or arrays'} of T such matrices "
                    f"along {'its' if one else 'their'} third dimension, one per step. At each step "
                    f"it gives {results}.")
    for para in block.description:
        text += "##\n" + wrapped(texinfo(para))
    notes = []
    for p in block.parameters:
        if p.from_inputs is not None:
            notes.append(f"The dimension vector {dims_text(p)} comes from the sizes of the inputs.")
        elif p.usual is not None:
            notes.append(f"@var{{{p.name}}} is {texinfo(p.usual)} when not given.")
    call = ", ".join(p.name for p in block.inputs)
    notes.append(f"The same as @code{{lumblocks_run (\"{block.name}\", {call_params(block)}, {call})}}, "
                 "with the outputs shaped as matrices.")
    text += "##\n" + wrapped(" ".join(notes))
    text += f"##\n## @example\n## {block.octave_example}\n## @end example\n"
    others = [short_name(b) for b in blocks if b is not block]
    text += f"## @seealso{{{', '.join(['lumblocks_run'] + others + [block.name])}}}\n## @end deftypefn\n"
    args = required + [f"{p.name} = {p.usual}" for p in optional]
    text += f"function {outputs_list(outs)} = {name} ({', '.join(args)})\n"
    low, high = len(required), len(required) + len(optional)
    check = f"nargin != {low}" if low == high else f"nargin < {low} || nargin > {high}"
    text += f"  if ({check})\n    print_usage ();\n  endif\n"
    # The parameters, those taken from the inputs' sizes among them (no
    # blank before a call's parenthesis: inside brackets it would part the
    # name from its arguments).
    values = []
    for p in block.parameters:
        if p.from_inputs is None:
            values.append(p.name)
            continue
        parts = []
        for source in p.from_inputs:
            port, _, what = source.partition(".")
            parts.append(f"rows({port})" if what == "rows" else f"columns({port})")
        values.append("[" + ", ".join(parts) + "]")
    names = ", ".join(f'"{n}"' for n in [name] + [p.name for p in block.inputs])
    text += (f"  {outputs_list(outs)} = __lumblocks_run__ (\"{block.name}\", {{{', '.join(values)}}}, "
             f"{len(outs)}, {{{names}}}, {call});\n")
    text += "endfunction\n"
    text += block_tests(block, name)
    text += "\n%!demo\n" + commented(block.octave_example)
    return text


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
    files = {"INDEX": index(blocks), "DESCRIPTION.in": description(blocks)}
    for b in blocks:
        files[f"help/{b.name}.m"] = mex_help(b, blocks)
        files[f"inst/{short_name(b)}.m"] = short_form(b, blocks)
    return files


if __name__ == "__main__":
    sys.exit(bd.generate(sys.argv, __doc__, files_of, ["help", "inst"]))
