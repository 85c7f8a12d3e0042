#!/usr/bin/env python3
"""The commands of Markdown guides, for guides_test.sh:

    guide_blocks.py OUT GUIDE.md...

writes every fenced block of sh, octave or scilab code of each guide into
OUT as NNN.LANG, and OUT/blocks.txt with a line "NNN LANG GUIDE:LINE" per
block, in order. A block right after an HTML comment that starts with
"not run" (<!-- not run: it builds the tree -->) is left out, with the
comment's reason, in OUT/skipped.txt. A guide that uses sudo, which a
Debian system administered as root does not have, stops with status 1.
"""
import os
import re
import sys

LANGUAGES = ("sh", "octave", "scilab")


def blocks(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    skip, i = None, 0
    while i < len(lines):
        line = lines[i]
        comment = re.match(r"^<!--\s*not run:?\s*(.*?)\s*-->\s*$", line)
        fence = re.match(r"^```(\w*)\s*$", line)
        if comment:
            skip = comment.group(1) or "no reason given"
        elif fence:
            start, body = i + 1, []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            yield fence.group(1), start, "\n".join(body) + "\n", skip
            skip = None
        elif line.strip():
            skip = None
        i += 1


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    listed, skipped, n = [], [], 0
    for guide in argv[2:]:
        name = os.path.basename(guide)
        for language, line, code, skip in blocks(guide):
            if language in LANGUAGES and re.search(r"(^|[\s;&|(])sudo\s", code, re.M):
                print(f"{name}:{line}: uses sudo, which a Debian system run as root does not have; "
                      f"say 'as root' instead", file=sys.stderr)
                return 1
            if language not in LANGUAGES:
                continue
            if skip:
                skipped.append(f"{name}:{line}: {skip}")
                continue
            n += 1
            with open(os.path.join(out, f"{n:03}.{language}"), "w", encoding="utf-8") as f:
                f.write(code)
            listed.append(f"{n:03} {language} {name}:{line}")
    with open(os.path.join(out, "blocks.txt"), "w", encoding="utf-8") as f:
        f.write("".join(l + "\n" for l in listed))
    with open(os.path.join(out, "skipped.txt"), "w", encoding="utf-8") as f:
        f.write("".join(l + "\n" for l in skipped))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
