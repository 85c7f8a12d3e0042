#!/usr/bin/env python3
"""The Xcos files of every block, made from the block descriptions:

    describe.py LIST OUT

writes into OUT, in the toolbox's own layout,
    macros/NAME.sci          the interface function (NAME in capitals): its
                             dialog, and ports sized as the matrices the
                             module declares, or left to Xcos where a
                             dimension is inherited (lumblocks_ports);
    images/svg/NAME.svg      the block's image, its formula under its name;
    help/en_US/NAME.xml      its help page, and lumblocks.xml, the chapter's;
    etc/lumblocks.start      the start-up script with the palette's blocks;
    DESCRIPTION.in           the ATOMS description (@PROJECT_VERSION@ and
                             @LUM_XCOS_DATE@ left for CMake).

LIST is blocks/blocks.list. Nothing here knows a block: what differs
between them is in their descriptions.
"""
import os
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import block_descriptions as bd  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Names an interface function uses itself, which no parameter may take.
TAKEN = {"x", "y", "typ", "job", "arg1", "arg2", "ok", "exprs", "model", "refusal"}


def sci(text):
    """A Scilab string literal."""
    return '"' + text.replace('"', '""').replace("'", "''") + '"'


def column(texts):
    return texts[0] if len(texts) == 1 else "[" + "; ".join(texts) + "]"


def comment(text):
    """Text as Scilab comment lines in a function's body, within 80 columns."""
    return "\n".join(bd.wrap(text, 80, "    // ")) + "\n"


def sci_row(values):
    return "[" + " ".join(str(v) for v in values) + "]"


def sci_matrix(rows, columns):
    """A Scilab matrix literal of integer rows; an empty one as zeros(0, n)."""
    if not rows:
        return f"zeros(0, {columns})"
    return "[" + "; ".join(" ".join(str(v) for v in r) for r in rows) + "]"


def shape_table(block):
    """What the dialog needs to size ports whose dimensions are inherited:
    each dimension symbol as [field element input dimension] (the input
    port and its rows 1 or columns 2 that it is taken from, 0 0 when it
    cannot be); each port's rows and columns as the number of a size (0:
    one that depends on no symbol); and for each size the symbols it
    depends on. Sizes 1 to S are the S symbols themselves; any other
    formula is a size of its own, one per distinct formula text."""
    symbols = []
    for f, p in enumerate(block.parameters, 1):
        for e, _ in enumerate(p.symbols, 1):
            port, dim = 0, 0
            if p.from_inputs is not None:
                name, _, what = p.from_inputs[e - 1].partition(".")
                port = 1 + [q.name for q in block.inputs].index(name)
                dim = 1 if what == "rows" else 2
            symbols.append([f, e, port, dim])
    names = block.symbols

    def depends(expression):
        found = set()
        for n in expression.names:
            found |= depends(block.derived[n]) if n in block.derived else {n}
        return found

    sizes = [{n} for n in names]
    texts = list(names)

    def size_of(expression):
        deps = depends(expression)
        if not deps:
            return 0
        text = expression.text.strip()
        if text not in texts:
            texts.append(text)
            sizes.append(deps)
        return 1 + texts.index(text)

    ins = [[size_of(q.rows), size_of(q.cols)] for q in block.inputs]
    outs = [[size_of(q.rows), size_of(q.cols)] for q in block.outputs]
    deps = [[1 if n in d else 0 for n in names] for d in sizes]
    return symbols, ins, outs, deps


def interface(block):
    name = block.xcos_name
    params = [p.name for p in block.parameters]
    for p in params:
        if p in TAKEN:
            raise bd.DescriptionError(f"{block.path}: a parameter may not be named '{p}' in Xcos")
    values = ", ".join(params)
    prompts = column([sci(p.prompt) for p in block.parameters])
    types = ", ".join('"vec", -1' for _ in params)
    defaults = column([sci(p.default) for p in block.parameters])
    ins = column([sci(p.name) for p in block.inputs])
    outs = column([sci(p.name) for p in block.outputs])
    w, h = block.xcos_size
    # Every message the module gives for a field, and the field: the size
    # limit's is the first dimension vector's.
    messages, owners = [], []
    first_dims = next((i for i, p in enumerate(block.parameters, 1) if p.kind == "dimensions"), None)
    for i, p in enumerate(block.parameters, 1):
        for m in p.messages.values():
            messages.append(m)
            owners.append(i)
    if first_dims is not None:
        messages.append(block.limit_message)
        owners.append(first_dims)
    symbols, in_sizes, out_sizes, deps = shape_table(block)
    head = comment(f"{block.name}: {block.purpose}. Made from blocks/{block.name}/{block.name}.toml; "
                   "its ports are the matrices that the module declares for the dialog's values, "
                   "and a dimension given as -1 is the input's, which Xcos finds when it compiles "
                   "the diagram (lumblocks_ports).")
    return f"""function [x, y, typ] = {name}(job, arg1, arg2)
{head}    x = [];
    y = [];
    typ = [];
    spec = struct("block", "{name}", "module", "{block.name}");
    // Each dialog field's name, and every message the module gives for one
    // of them with the field it concerns.
    spec.fields = {column([sci(p.label) for p in block.parameters])};
    spec.messages = {column([sci(m) for m in messages]) if messages else "[]"};
    spec.message_fields = {sci_row(owners) if owners else "[]"};
    // The dimension symbols, [field element input rows-or-columns], and the
    // ports' sizes in terms of them.
    spec.symbols = {sci_matrix(symbols, 4)};
    spec.in = {sci_matrix(in_sizes, 2)};
    spec.out = {sci_matrix(out_sizes, 2)};
    spec.depends = {sci_matrix(deps, len(block.symbols))};
    select job
    case "set" then
        x = arg1;
        exprs = x.graphics.exprs;
        while %t do
            [ok, {values}, exprs] = scicos_getvalue(["Set {name} parameters"; {sci(block.xcos_dialog)}], {prompts}, list({types}), exprs);
            if ~ok then
                break
            end
            [model, refusal] = lumblocks_ports(x.model, spec, list({values}));
            if refusal == "" then
                x.graphics.exprs = exprs;
                x.model = model;
                break
            end
            message(refusal);
        end
    case "define" then
        [model, refusal] = lumblocks_ports(lumblocks_model(), spec, list({", ".join(p.default for p in block.parameters)}));
        if refusal <> "" then
            error(refusal);
        end
        x = standard_define([{w} {h}], model, {defaults}, []);
        x = lumblocks_style(x, {ins}, {outs});
    end
endfunction
"""


def svg(block):
    w, h = 20 * block.xcos_size[0], 20 * block.xcos_size[1]
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
  <rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="5" ry="5" fill="{block.xcos_colour}" stroke="#1d3f6e" stroke-width="1.5"/>
  <text x="{w // 2}" y="14" font-family="DejaVu Sans, sans-serif" font-size="10" text-anchor="middle" fill="#1d3f6e">{block.xcos_name}</text>
  <text x="{w // 2}" y="{h // 2 + 13}" font-family="DejaVu Serif, serif" font-size="16" font-style="italic" text-anchor="middle" fill="#000000">{escape(block.xcos_icon)}</text>
</svg>
"""


def para(text, indent=12, markup=False):
    """A paragraph's words in lines of at most 88 columns; text is escaped
    for XML unless it is markup already."""
    return "\n".join(bd.wrap(text if markup else escape(text), 88, " " * indent)) + "\n"


def paragraphs(texts, markup=False):
    return "".join(f"        <para>\n{para(t, markup=markup)}        </para>\n" for t in texts)


def quoted(messages):
    return ", ".join(f'"{m}"' for m in messages)


def page(block, blocks):
    name = block.xcos_name
    dialog = ""
    for p in block.parameters:
        note = p.meaning + "."
        if p.kind == "dimensions":
            note += " Integer values are read as their values."
        refusals = list(p.messages.values())
        if p is next(q for q in block.parameters if q.kind == "dimensions"):
            refusals.append(block.limit_message)
        note += (f" A value the module refuses is shown with its message ({quoted(refusals)}) "
                 "and the dialog stays open.")
        dialog += (f"            <varlistentry>\n                <term>{escape(p.label)}</term>\n"
                   f"                <listitem><para>\n{para(note, 20)}"
                   "                </para></listitem>\n            </varlistentry>\n")
    def ports(side, list_):
        return bd.sentence([f"{p.name} ({p.shape}), {escape(p.meaning)}" for p in list_])
    plural = lambda items: "s" if len(items) != 1 else ""
    see = "".join(f'            <member><link linkend="{b.xcos_name}">{b.xcos_name}</link></member>\n'
                  for b in blocks if b is not block)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<refentry xmlns="http://docbook.org/ns/docbook" xmlns:xlink="http://www.w3.org/1999/xlink" version="5.0-subset Scilab" xml:id="{name}">
    <refnamediv>
        <refname>{name}</refname>
        <refpurpose>{escape(block.purpose)}</refpurpose>
    </refnamediv>
    <refsection>
        <title>Block</title>
        <para>
            <inlinemediaobject><imageobject><imagedata fileref="../../images/gif/{name}.gif"/></imageobject></inlinemediaobject>
        </para>
    </refsection>
    <refsection>
        <title>What it computes</title>
{paragraphs(block.description + [f"The block runs the module {block.name}, the same plug-in that the command line tool sfhost and GNU Octave run, bit for bit."])}    </refsection>
    <refsection>
        <title>Dialog</title>
        <variablelist>
{dialog}        </variablelist>
    </refsection>
    <refsection>
        <title>Ports</title>
        <itemizedlist>
            <listitem><para>input{plural(block.inputs)} {ports("input", block.inputs)}, real doubles;</para></listitem>
            <listitem><para>output{plural(block.outputs)} {ports("output", block.outputs)}.</para></listitem>
        </itemizedlist>
        <para>Each port is the matrix the module declares for the dialog's values. The sample time is inherited and the inputs feed the outputs directly.</para>
    </refsection>
    <refsection>
        <title>Non-finite input</title>
{paragraphs(block.nonfinite)}    </refsection>
    <refsection>
        <title>Example</title>
{paragraphs(block.xcos_example)}        <programlisting role="example"><![CDATA[
{block.xcos_script.strip()}
        ]]></programlisting>
    </refsection>
    <refsection>
        <title>See also</title>
        <simplelist type="inline">
{see}            <member><link linkend="lumblocks">lumblocks</link></member>
        </simplelist>
    </refsection>
</refentry>
"""


def chapter(blocks):
    names = bd.sentence([b.xcos_name for b in blocks])
    listed = bd.sentence([f'the {escape(b.title)} (<link linkend="{b.xcos_name}">{b.xcos_name}</link>)'
                          for b in blocks])
    intro = (f"Xcos blocks that take matrices as signals: {listed}. Each runs a plug-in module "
             "through the toolbox's bridge to the engine; the same modules run in the command line "
             "tool sfhost and in GNU Octave, with the same bits.")
    loading = ('Loading the toolbox (atomsLoad("lumblocks"), or exec loader.sce in its folder) adds the '
               'palette "lumblocks" to Xcos\'s palette browser, this help and the demo "Least squares '
               'with lumpseudo and lumprod". Blocks are dragged from the palette; a double click opens '
               "a block's dialog, and Block Help opens its page here.")
    example = ('The demo "Least squares with lumpseudo and lumprod" (in Scilab\'s demonstrations, under '
               "lumblocks) opens the toolbox's examples/least_squares.zcos in Xcos: random 4 x 2 "
               "matrices A and vectors b, LUMPSEUDO forming pinv(A), LUMPROD multiplying it by b, "
               "LUMFACTOR giving the singular values of A, and displays of both. Start the simulation "
               "with the Start button.")
    script = ("The toolbox's examples/least_squares.sce builds the same diagram in a script and "
              "simulates it.")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<refentry xmlns="http://docbook.org/ns/docbook" xmlns:xlink="http://www.w3.org/1999/xlink" version="5.0-subset Scilab" xml:id="lumblocks">
    <refnamediv>
        <refname>lumblocks</refname>
        <refpurpose>linear-algebra blocks for Xcos: {names}</refpurpose>
    </refnamediv>
    <refsection>
        <title>The toolbox</title>
{paragraphs([intro], markup=True)}{paragraphs([loading])}    </refsection>
    <refsection>
        <title>Example</title>
{paragraphs([example, script])}    </refsection>
</refentry>
"""


def start(blocks):
    with open(os.path.join(HERE, "etc", "lumblocks.start.in"), encoding="utf-8") as f:
        template = f.read()
    return template.replace("@PALETTE@", ", ".join(f'"{b.xcos_name}"' for b in blocks))


def description(blocks):
    """The ATOMS description with the blocks named."""
    with open(os.path.join(HERE, "DESCRIPTION.in"), encoding="utf-8") as f:
        template = f.read()
    return bd.control_fields(template, {
        "SUMMARY": "Matrix signals, bit-exact: " + ", ".join(b.title for b in blocks),
        "BLOCKS": "; ".join(f"{b.xcos_name}, {b.purpose}" for b in blocks)}, 77)


def files_of(blocks):
    files = {"help/en_US/lumblocks.xml": chapter(blocks), "etc/lumblocks.start": start(blocks),
             "DESCRIPTION.in": description(blocks)}
    for b in blocks:
        files[f"macros/{b.xcos_name}.sci"] = interface(b)
        files[f"images/svg/{b.xcos_name}.svg"] = svg(b)
        files[f"help/en_US/{b.xcos_name}.xml"] = page(b, blocks)
    return files


if __name__ == "__main__":
    sys.exit(bd.generate(sys.argv, __doc__, files_of, ["macros", "images/svg", "help/en_US"]))
