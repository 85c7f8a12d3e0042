#!/usr/bin/env python3
"""The Xcos files of every block, made from the block descriptions:

    describe.py LIST OUT

writes into OUT, in the toolbox's own layout,
    macros/NAME.sci          the interface function (NAME in capitals): its
                             dialog, and ports sized as the matrices the
                             embedding layer gives, or left to Xcos where
                             a dimension is inherited (lumblocks_ports);
    images/svg/NAME.svg      the block's image, its formula under its name;
    images/icons/NAME.svg    its palette icon, which images/make_gifs.sh
                             draws into images/gif/NAME.gif;
    help/en_US/NAME.xml      its help page, with lumblocks.xml, the toolbox's
                             page, and master.xml, their order;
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
TAKEN = {"x", "y", "typ", "job", "arg1", "arg2", "ok", "exprs", "about", "block", "refusal"}


def sci(text):
    """A Scilab string literal."""
    return '"' + text.replace('"', '""').replace("'", "''") + '"'


# The longest line of a dialog, in characters: Xcos's dialog is as wide as
# its longest title line or prompt line.
DIALOG_COLUMNS = 56


def dialog_lines(block, text, what):
    """A dialog text's lines as the description breaks them, none longer
    than DIALOG_COLUMNS."""
    lines = [" ".join(line.split()) for line in text.split("\n") if line.strip()]
    for line in lines:
        if len(line) > DIALOG_COLUMNS:
            raise bd.DescriptionError(f"{block.path}: {what}: the line '{line}' is longer than "
                                      f"{DIALOG_COLUMNS} characters, which makes the dialog wide: "
                                      "break it")
    return lines


def prompt(block, p):
    """A dialog prompt in its lines: Xcos's dialog draws a prompt that
    begins with <html> as HTML."""
    lines = dialog_lines(block, p.prompt, f"parameter {p.name}: prompt")
    if len(lines) == 1:
        return lines[0]
    return "<html>" + "<br>".join(escape(line) for line in lines) + "</html>"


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
    formula is a size of its own, one per distinct formula text. Last,
    the size of the vector of singular values for a block with options."""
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
    # The vector of singular values: as many rows as the values' port.
    vector = [size_of(block.options.values.rows), 0] if block.options else []
    deps = [[1 if n in d else 0 for n in names] for d in sizes]
    return symbols, ins, outs, deps, vector


# The options on the outputs, as the dialog's fields after the module's
# parameters: their variables, in the order of the integer parameters the
# bridge reads.
OPTIONS = ("descending", "signs", "vector")


def option_prompts(block):
    """The prompts of the option fields."""
    o = block.options
    last = block.outputs[-1].name
    return [f"{o.label('descending')} (1 yes, 0 no)",
            f"{o.label('signs')} (1 yes, 0 no)",
            f"<html>{escape(o.label('vector'))}: 0 none,<br>1 {o.vector_name} after {last}, "
            f"2 {o.vector_name} in the place of {o.values.name}</html>"]


def interface(block):
    name = block.xcos_name
    params = [p.name for p in block.parameters]
    for p in params:
        if p in TAKEN or p in OPTIONS:
            raise bd.DescriptionError(f"{block.path}: a parameter may not be named '{p}' in Xcos")
    fields = params + (list(OPTIONS) if block.options else [])
    labels = [p.label for p in block.parameters]
    prompts = [prompt(block, p) for p in block.parameters]
    defaults = [p.default for p in block.parameters]
    option_defaults = []
    if block.options:
        labels += [block.options.label(o) for o in OPTIONS]
        prompts += option_prompts(block)
        option_defaults = [str(block.xcos_options.get(o, 0)) for o in OPTIONS]
    title = "; ".join(sci(line) for line in [f"Set {block.xcos_name} parameters"]
                      + dialog_lines(block, block.xcos_dialog, "xcos: dialog"))
    types = ", ".join('"vec", -1' for _ in params) + "".join(', "vec", 1' for _ in fields[len(params):])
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
    symbols, in_sizes, out_sizes, deps, vector = shape_table(block)
    head = comment(f"{block.name}: {block.purpose}. Made from blocks/{block.name}/{block.name}.toml; "
                   "its ports are the matrices that the embedding layer gives for the dialog's "
                   "values, and a dimension given as -1 is the input's, which Xcos finds when it "
                   "compiles the diagram (lumblocks_ports).")
    options_about = ""
    options_list = "list()"
    padding = ""
    if block.options:
        values_port = 1 + block.outputs.index(block.options.values)
        options_about = (f"""    // The options on the outputs: the port of the singular values, and the
    // vector's size and name.
    about.values = {values_port};
    about.vector = {sci_row(vector)};
    about.vector_name = {sci(block.options.vector_name)};
""")
        options_list = f"list({', '.join(OPTIONS)})"
        padding = (f"""        // A block saved before the options were fields of its dialog has the
        // module's own outputs: every option 0.
        while size(exprs, "*") < {len(fields)} do
            exprs($+1) = "0";
        end
""")
    return f"""function [x, y, typ] = {name}(job, arg1, arg2)
{head}    x = [];
    y = [];
    typ = [];
    about = struct("block", "{name}", "module", "{block.name}");
    // Each dialog field's name, and every message the module gives for one
    // of them with the field it concerns.
    about.fields = {column([sci(l) for l in labels])};
    about.messages = {column([sci(m) for m in messages]) if messages else "[]"};
    about.message_fields = {sci_row(owners) if owners else "[]"};
    // The dimension symbols, [field element input rows-or-columns], and the
    // ports' sizes in terms of them, with the ports' names.
    about.symbols = {sci_matrix(symbols, 4)};
    about.in = {sci_matrix(in_sizes, 2)};
    about.out = {sci_matrix(out_sizes, 2)};
    about.depends = {sci_matrix(deps, len(block.symbols))};
    about.in_labels = {column([sci(q.name) for q in block.inputs]) if block.inputs else "[]"};
    about.out_labels = {column([sci(q.name) for q in block.outputs]) if block.outputs else "[]"};
{options_about}    select job
    case "set" then
        x = arg1;
        exprs = x.graphics.exprs;
{padding}        while %t do
            [ok, {", ".join(fields)}, exprs] = scicos_getvalue([{title}], {column([sci(t) for t in prompts])}, list({types}), exprs);
            if ~ok then
                break
            end
            [block, refusal] = lumblocks_ports(x, about, list({", ".join(params)}), {options_list});
            if refusal == "" then
                x = block;
                x.graphics.exprs = exprs;
                break
            end
            message(refusal);
        end
    case "define" then
        x = standard_define([{w} {h}], lumblocks_model(), {column([sci(d) for d in defaults + option_defaults])}, []);
        [x, refusal] = lumblocks_ports(x, about, list({", ".join(defaults)}), list({", ".join(option_defaults)}));
        if refusal <> "" then
            error(refusal);
        end
        x = lumblocks_style(x);
    end
endfunction
"""


def svg(block):
    """The block's image in a diagram: its name above its formula, the name
    small enough to stay clear of the port labels Xcos draws at either
    side, on the block's colour (Xcos draws the block's frame)."""
    w, h = 20 * block.xcos_size[0], 20 * block.xcos_size[1]
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
  <rect x="0" y="0" width="{w}" height="{h}" rx="4" ry="4" fill="{block.xcos_colour}"/>
  <text x="{w // 2}" y="11" font-family="DejaVu Sans, sans-serif" font-size="8" text-anchor="middle" fill="#1d3f6e">{block.xcos_name}</text>
  <text x="{w // 2}" y="{h // 2 + 8}" font-family="DejaVu Serif, serif" font-size="16" font-style="italic" text-anchor="middle" fill="#000000">{escape(block.xcos_icon)}</text>
</svg>
"""


# The palette icons' canvas, the same for every block (the palette browser
# scales an icon to its tile, so that one of another shape would look
# larger or smaller), and the block's body on it.
ICON_W, ICON_H = 160, 120
BODY_X, BODY_Y, BODY_W, BODY_H = 20, 8, 120, 104


def icon(block):
    """The block's palette icon: its formula on the block, with a mark for
    each port as Xcos's own icons have; the palette writes the name under
    it."""
    marks = []
    for x0, x1, ports in ((BODY_X - 16, BODY_X, block.inputs),
                          (BODY_X + BODY_W, BODY_X + BODY_W + 16, block.outputs)):
        for i in range(len(ports)):
            y = BODY_Y + BODY_H * (i + 1) // (len(ports) + 1)
            marks.append(f'  <polygon points="{x0},{y - 9} {x1},{y} {x0},{y + 9}" fill="#000000"/>\n')
    cx, cy = BODY_X + BODY_W // 2, BODY_Y + BODY_H // 2
    # As large as the body lets the formula be.
    size = min(36, int((BODY_W - 16) / (0.58 * len(block.xcos_icon))))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{ICON_W}" height="{ICON_H}" viewBox="0 0 {ICON_W} {ICON_H}">
  <rect x="{BODY_X}" y="{BODY_Y}" width="{BODY_W}" height="{BODY_H}" rx="10" ry="10" fill="{block.xcos_colour}" stroke="#1d3f6e" stroke-width="3"/>
{"".join(marks)}  <text x="{cx}" y="{cy + size // 3}" font-family="DejaVu Serif, serif" font-size="{size}" font-style="italic" text-anchor="middle" fill="#000000">{escape(block.xcos_icon)}</text>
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


def source_phrase(block, source):
    """'X.rows' as 'the rows of X'."""
    port, _, what = source.partition(".")
    return f"the {'rows' if what == 'rows' else 'columns'} of {port}"


def derived_sizes(block):
    """The sizes Xcos cannot take from the inputs when a dimension is
    inherited: those of a formula over the symbols other than one symbol
    (LUMFACTOR's k), as text: 'k = min(m, n)'."""
    seen = []
    for port in block.inputs + block.outputs:
        for e in (port.rows, port.cols):
            text = e.text.strip()
            if text in block.symbols or not e.names or text in seen:
                continue
            seen.append(text)
    return [f"{t} = {block.derived[t].text}" if t in block.derived else t for t in seen]


def entry(term, text):
    """One entry of a variable list."""
    return (f"            <varlistentry>\n                <term>{escape(term)}</term>\n"
            f"                <listitem><para>\n{para(text, 20)}"
            "                </para></listitem>\n            </varlistentry>\n")


def page(block, blocks):
    name = block.xcos_name
    dialog = ""
    first_dims = next((q for q in block.parameters if q.kind == "dimensions"), None)
    for p in block.parameters:
        note = p.meaning + "."
        if p.kind == "dimensions" and p.from_inputs is not None:
            taken = bd.sentence([f"{s} is {source_phrase(block, f)}"
                                 for s, f in zip(p.symbols, p.from_inputs)])
            note += (" Each is a whole number, or -1 to take it from the input's size, which Xcos "
                     f"finds when it compiles the diagram ({taken}). Integer values are read as "
                     "their values.")
        elif p.kind == "dimensions":
            note += " Each is a whole number. Integer values are read as their values."
        refusals = list(p.messages.values())
        if p is first_dims:
            refusals.append(block.limit_message)
        note += (f" A value the module refuses is shown with its message ({quoted(refusals)}), "
                 f"after the block's name and the field's, as in \"{name} ({p.label}): "
                 f"{refusals[0]}\", and the dialog stays open.")
        dialog += entry(p.label, note)
    if block.options:
        o = block.options
        last = block.outputs[-1].name
        choices = {"descending": "1 (yes) or 0 (no)", "signs": "1 (yes) or 0 (no)",
                   "vector": (f"0 (none), 1 (one more output, {o.vector_name}, after {last}) or 2 "
                              f"({o.vector_name} in the place of {o.values.name})")}
        for option in OPTIONS:
            default = block.xcos_options.get(option, 0)
            note = (f"{o.meaning(option)[0].upper()}{o.meaning(option)[1:]}: {choices[option]}. "
                    f"A block from the palette has {default}. The option is done on the module's "
                    "outputs after each step, and every value keeps its bits.")
            dialog += entry(o.label(option), note)
        dialog += entry("A diagram saved before these fields", (
            f"A {name} of a diagram saved before the options were fields of its dialog keeps "
            "the outputs it had, the module's own: in the order the factorisation leaves them, "
            "every option 0."))
    def ports(side, list_):
        return bd.sentence([f"{p.name} ({p.shape}), {escape(p.meaning)}" for p in list_])
    plural = lambda items: "s" if len(items) != 1 else ""
    sizes = ["Each port is the matrix that the block's description gives for the dialog's values, "
             "checked against the width the module declares; a dimension given as -1 is the "
             "input's, which Xcos's size propagation carries on to every port of that size."]
    derived = derived_sizes(block)
    if derived:
        sizes.append(f"Xcos's size propagation cannot work out {bd.sentence(derived)} from the "
                     "input: with a dimension inherited, it takes it from a port of a known size "
                     "that an output connects to (a display, or a block whose sizes are given), "
                     "and asks for it when nothing gives it. Give every dimension where no such "
                     "port is there.")
    if block.options:
        o = block.options
        sizes.append(f"With the option {o.label('vector')}, the singular values come as "
                     f"{o.vector_name}, a {o.values.rows} x 1 column, after {block.outputs[-1].name} "
                     f"(1) or in the place of {o.values.name} (2).")
    sizes.append("The sample time is inherited and the inputs feed the outputs directly.")
    see = [b.xcos_name for b in blocks if b is not block] + block.xcos_see_also + ["lumblocks"]
    see = "".join(f'            <member><link linkend="{s}">{s}</link></member>\n' for s in see)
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
{paragraphs(sizes)}    </refsection>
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
{see}        </simplelist>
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
    loading = ('Loading the toolbox (atomsLoad("lumblocks"), which ATOMS then does at every start, or '
               'exec loader.sce in its folder) adds the palette "lumblocks" to Xcos\'s palette '
               'browser, this help and the demo "Least squares with lumpseudo and lumprod", and says '
               "so in one line. Blocks are dragged from the palette; a double click opens a block's "
               "dialog, and Block Help opens its page here. A dimension given as -1 in a dialog is "
               "taken from the input when Xcos compiles the diagram. A script that builds a diagram "
               "with Xcos's own blocks loads them first, with loadXcosLibs() and loadScicos().")
    example = ('The demo "Least squares with lumpseudo and lumprod" (in Scilab\'s demonstrations, under '
               "lumblocks) opens the toolbox's examples/least_squares.zcos in Xcos: a 4 x 2 matrix "
               "A(t) = A0 + sin(t)*A1 sampled every 0.1 s, LUMPSEUDO forming pinv(A), LUMPROD "
               "multiplying it by b into the least-squares solution x, LUMFACTOR giving the singular "
               "values of A in descending order as a vector, displays and a scope of both, and the "
               "results sent to the workspace. The matrices are in the diagram's context "
               "(Simulation > Set Context). Start the simulation with the Start button: the scope "
               "draws x and the singular values over 10 s.")
    script = ("The toolbox's examples/least_squares.sce builds the same diagram in a script, "
              "simulates it and prints x and the singular values once a second.")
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


# The title of the help's one part, under the book "lumblocks".
PART_TITLE = "Linear-algebra blocks for Xcos"


def master(blocks):
    """The help's master document: the book "lumblocks" with one part,
    the toolbox's page first, then every block's page in the order of
    their names (without it Scilab's help tools would give the part the
    book's title, and sort the toolbox's page after the blocks')."""
    pages = ["lumblocks"] + sorted(b.xcos_name for b in blocks)
    entities = "".join(f'<!ENTITY {p} SYSTEM "{p}.xml">\n' for p in pages)
    body = "".join(f"&{p};\n" for p in pages)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE book [
{entities}]>
<book version="5.0-subset Scilab" xml:lang="en_US"
      xmlns="http://docbook.org/ns/docbook"
      xmlns:xlink="http://www.w3.org/1999/xlink"
      xmlns:xi="http://www.w3.org/2001/XInclude"
      xmlns:svg="http://www.w3.org/2000/svg"
      xmlns:mml="http://www.w3.org/1998/Math/MathML"
      xmlns:html="http://www.w3.org/1999/xhtml"
      xmlns:db="http://docbook.org/ns/docbook">
  <info xml:id="lumblocks_manual">
    <title>lumblocks</title>
  </info>
<part xml:id="lumblocks_blocks">
<title>{PART_TITLE}</title>
{body}</part>
</book>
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
    files = {"help/en_US/lumblocks.xml": chapter(blocks), "help/en_US/master.xml": master(blocks),
             "etc/lumblocks.start": start(blocks),
             "DESCRIPTION.in": description(blocks)}
    for b in blocks:
        files[f"macros/{b.xcos_name}.sci"] = interface(b)
        files[f"images/svg/{b.xcos_name}.svg"] = svg(b)
        files[f"images/icons/{b.xcos_name}.svg"] = icon(b)
        files[f"help/en_US/{b.xcos_name}.xml"] = page(b, blocks)
    return files


if __name__ == "__main__":
    sys.exit(bd.generate(sys.argv, __doc__, files_of, ["macros", "images/svg", "images/icons", "help/en_US"]))
