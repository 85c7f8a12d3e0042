#!/usr/bin/env python3
"""The block reference, made from the block descriptions:

    describe.py LIST OUT

writes into OUT
    blocks.md     the reference in Markdown (installed beside the guides),
                  docs/blocks.md.in with @BLOCKS@ filled in;
    lumblocks.7   the manual page lumblocks(7), cmake/debian/lumblocks.7.in
                  with @BLOCKS@ filled in.

For every block: what it computes, its dialog parameters with their
defaults and the messages that refuse them, its ports with their shapes,
what a NaN or an infinite input gives, and how to run it. LIST is
blocks/blocks.list; what differs between blocks is in their descriptions.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cmake"))
import block_descriptions as bd  # noqa: E402

# What each check of a parameter refuses, in the words of a reader.
CHECKS = {
    "not_finite": "empty, sparse, complex or not numeric, or an element not finite",
    "count": "not {count} elements",
    "below_one": "an element below 1",
    "not_real_number": "not one full, real number (numeric or logical)",
    "not_positive": "not above zero (NaN too)",
}


def shape(port):
    return f"{port.rows} × {port.cols}"


def quoted(literal):
    return "'" + literal.replace("'", "'\\''") + "'"


def run_line(block):
    """sfhost sizes with the block's first parameter set."""
    literals, _ = block.cases[0]
    return " ".join(["sfhost", "sizes", block.name] + [quoted(l) for l in literals])


def refusals(p):
    """(what is refused, the block's message) for each check of p."""
    return [(CHECKS[check].format(count=p.count), message) for check, message in p.messages.items()]


def capital(text):
    return text[:1].upper() + text[1:]


def options_intro(b):
    o = b.options
    return (f"The module gives {o.left.name}, {o.values.name} and {o.right.name} in the order its "
            f"factorisation leaves them. Each front end can ask for any of these (they only move "
            f"values and flip signs, so every value keeps its bits):")


def limit_text(block):
    return (f"sizes that would not fit 32-bit indices: each of "
            f"{', '.join(str(q) for q in block.quantities)} must stay below 2^31")


# ---- Markdown ---------------------------------------------------------------

def md_block(b):
    o = [f"## `{b.name}`: {b.title}\n", capital(b.purpose) + ".\n"]
    o += [f"{p}\n" for p in b.description]
    o.append("### Dialog parameters\n")
    o.append("| # | name | what | default |\n|---|---|---|---|")
    for i, p in enumerate(b.parameters, 1):
        what = p.meaning
        if p.kind == "dimensions":
            what = f"`[{' '.join(p.symbols)}]`: {what}"
        o.append(f"| {i} | `{p.name}` | {what} | `{p.default}` |")
    o.append("")
    o.append("### Ports\n")
    o.append("| port | name | shape | what |\n|---|---|---|---|")
    for kind, ports in (("input", b.inputs), ("output", b.outputs)):
        for i, port in enumerate(ports, 1):
            o.append(f"| {kind} {i} | `{port.name}` | {shape(port)} | {port.meaning} |")
    if b.derived:
        o.append("\n" + ", ".join(f"{k} = {e}" for k, e in b.derived.items()) + ".")
    o.append("")
    o.append("### Messages\n")
    o.append("The block refuses its parameters with these messages, checked in this order:\n")
    o.append("| parameter | refused | message |\n|---|---|---|")
    for p in b.parameters:
        for what, message in refusals(p):
            o.append(f"| `{p.name}` | {what} | `{message}` |")
    o.append(f"| all | {limit_text(b)} | `{b.limit_message}` |")
    o.append("")
    if b.options:
        o.append("### Options of the outputs\n")
        o.append(options_intro(b) + "\n")
        o.append("| option | what |\n|---|---|")
        for name in b.options.NAMES:
            o.append(f"| {b.options.label(name)} | {b.options.meaning(name)} |")
        o.append("")
    o.append("### NaN and infinite inputs\n")
    o += [f"{p}\n" for p in b.nonfinite]
    o.append("### Running it\n")
    o.append("```sh")
    o.append(run_line(b))
    o.append("```\n")
    o.append("```octave")
    o.append("pkg load lumblocks")
    o.append(b.octave_example)
    o.append("```\n")
    o.append(f"In Xcos: the block `{b.xcos_name}` of the palette \"lumblocks\".\n")
    return "\n".join(o)


# ---- roff -------------------------------------------------------------------

def man_block(b):
    o = [f".SS {b.name}: {bd.roff(b.title)}", bd.roff(capital(b.purpose) + ".")]
    for p in b.description:
        o += [".PP", bd.roff(p)]
    o += [".PP", ".B Parameters"]
    for i, p in enumerate(b.parameters, 1):
        term = f"{i}. \\fB{p.name}\\fR"
        if p.kind == "dimensions":
            term += bd.roff(f" [{' '.join(p.symbols)}]")
        # .br: a short name would otherwise start its text on its own line.
        o += [".TP", term, ".br", bd.roff(f"{capital(p.meaning)}; default {p.default}.")]
        for what, message in refusals(p):
            o += [".br", bd.roff(capital(what) + ": ") + f"\\(lq{bd.roff(message)}\\(rq."]
    o += [".TP", "all parameters", bd.roff(capital(limit_text(b)) + ": ") +
          f"\\(lq{bd.roff(b.limit_message)}\\(rq."]
    o += [".PP", ".B Ports"]
    for kind, ports in (("input", b.inputs), ("output", b.outputs)):
        for i, port in enumerate(ports, 1):
            o += [".TP", f"{kind} {i}: \\fB{port.name}\\fR ({bd.roff(shape(port))})",
                  bd.roff(capital(port.meaning) + ".")]
    if b.derived:
        o += [".PP", bd.roff(", ".join(f"{k} = {e}" for k, e in b.derived.items()) + ".")]
    if b.options:
        o += [".PP", ".B Options of the outputs", ".PP", bd.roff(options_intro(b))]
        for name in b.options.NAMES:
            o += [".TP", bd.roff(b.options.label(name)), bd.roff(capital(b.options.meaning(name)) + ".")]
    o += [".PP", ".B NaN and infinite inputs"]
    for p in b.nonfinite:
        o += [".br" if p is not b.nonfinite[0] else ".PP", bd.roff(p)]
    o += [".PP", ".B Running it", ".PP", "From the command line and, after \\fBpkg load lumblocks\\fR, in Octave:",
          ".PP", ".nf", ".RS", bd.roff(run_line(b)), bd.roff(b.octave_example), ".RE", ".fi", ".PP", bd.roff(f"In Xcos: the block {b.xcos_name} of the palette \"lumblocks\".")]
    return "\n".join(o)


def fill(template, text):
    with open(template, encoding="utf-8") as f:
        body = f.read()
    if "@BLOCKS@" not in body:
        raise bd.DescriptionError(f"{template}: no @BLOCKS@ to fill in")
    return body.replace("@BLOCKS@", text)


def files_of(blocks):
    source = os.path.dirname(HERE)
    return {
        "blocks.md": fill(os.path.join(HERE, "blocks.md.in"), "\n".join(md_block(b) for b in blocks)),
        "lumblocks.7": fill(os.path.join(source, "cmake", "debian", "lumblocks.7.in"),
                            "\n".join(man_block(b) for b in blocks)),
    }


if __name__ == "__main__":
    sys.exit(bd.generate(sys.argv, __doc__, files_of, []))
