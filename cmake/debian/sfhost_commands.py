#!/usr/bin/env python3
"""The subcommands of sfhost for its manual page, from the program itself:

    sfhost_commands.py SFHOST OUT.h2m

runs `SFHOST --help`, then `SFHOST NAME --help` for every subcommand it
lists, and writes a help2man include file whose [COMMANDS] section holds
each subcommand's usage, positionals and options as --help gives them. A
subcommand that runs another program (plot) gets the help that program
prints, under the subcommand's own usage.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import block_descriptions as bd  # noqa: E402


def help_text(program, *words):
    done = subprocess.run([program, *words, "--help"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit(f"sfhost_commands.py: {program} {' '.join(words)} --help exited with "
                         f"{done.returncode}: {done.stderr.strip()}")
    return done.stdout


def subcommands(top):
    """The names listed under "Subcommands:" in sfhost --help."""
    names, inside = [], False
    for line in top.splitlines():
        if re.match(r"^\S.*:$", line):
            inside = line.strip() == "Subcommands:"
        elif inside and re.match(r"^  \S", line):
            names.append(line.split()[0])
    if not names:
        raise SystemExit("sfhost_commands.py: sfhost --help lists no subcommands")
    return names


def entries(lines):
    """CLI11's and argparse's two-column lists: (term, description) for a
    line indented by two to four blanks, its description in the column
    where the lines below it, indented further, continue it (or after a
    gap of two blanks)."""
    more = [len(l) - len(l.lstrip()) for l in lines if len(l) - len(l.lstrip()) > 4 and l.strip()]
    column = min(more) if more else None
    out = []
    for line in lines:
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip())
        if indent > 4 and out:
            out[-1][1] = (out[-1][1] + " " + line.strip()).strip()
        elif column and len(line) > column and line[column - 1] == " " and line[column] != " ":
            out.append([line[:column].strip(), line[column:].strip()])
        else:
            term, _, text = line.strip().partition("  ")
            out.append([term.strip(), text.strip()])
    return out


def section(name, text):
    """One subcommand's help as roff: its first lines as a paragraph, the
    usage in bold, every list as tagged paragraphs, examples as they are."""
    o = [f".SS {name}"]
    heading, block, para = None, [], []

    def flush():
        nonlocal block, para
        if para:
            o.extend([".PP", bd.roff(" ".join(para))])
        if heading is not None and block:
            o.extend([".PP", f"\\fI{bd.roff(heading)}\\fR"])
            if "xample" in heading:
                # As printed, less the list's indent of two blanks.
                lines = [l[2:] if l.startswith("  ") else l.strip() for l in block if l.strip()]
                o.extend([".nf", ".RS"] + [bd.roff(l) for l in lines] + [".RE", ".fi"])
            else:
                for term, description in entries(block):
                    # CLI11 lists the options an option excludes or needs in
                    # its term: said in words after its description here.
                    term, *rules = re.split(r" (?=(?:Excludes|Needs): )", term)
                    for rule in rules:
                        kind, _, names = rule.partition(": ")
                        words = "not with" if kind == "Excludes" else "only with"
                        description += f" ({words} {', '.join(names.split())})"
                    o.extend([".TP", f"\\fB{bd.roff(term)}\\fR", bd.roff(description)])
        block, para = [], []

    for line in text.splitlines():
        if line.lower().startswith("usage:"):
            flush()
            heading = None
            o.extend([".PP", f"\\fB{bd.roff(line.split(':', 1)[1].strip())}\\fR"])
        elif re.match(r"^\S.*:$", line) and not para:
            # A heading at the margin, not the end of a paragraph's line.
            flush()
            heading = line[:-1]
        elif line.strip() and not line[0].isspace():
            # Text at the margin ends a list: a paragraph of its own.
            if heading is not None:
                flush()
                heading = None
            para.append(line.strip())
        elif heading is not None:
            block.append(line)
        elif line.strip():
            para.append(line.strip())
        else:
            flush()
    flush()
    return o


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, out = argv[1], argv[2]
    top = help_text(program)
    o = ["[COMMANDS]",
         "Each subcommand takes the options below after its name, and \\fB\\-\\-help\\fR;",
         "\\fB\\-\\-module\\-path\\fR goes before or after the subcommand."]
    for name in subcommands(top):
        o.extend(section(name, help_text(program, name)))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(o) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
