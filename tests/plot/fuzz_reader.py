#!/usr/bin/python3
"""Fuzzes sfhost-plot's signal-file reader with a seeded generator.

    fuzz_reader.py BUILD_DIR SECONDS SEED [FINDINGS_DIR]

Each case is a signal file made from random names (commas, quotes, blanks,
carriage returns, math-text, characters beyond ASCII) and numbers in every
form sfhost reads, then mutated byte by byte. The reader must give rows
or a `FILE:LINE:COLUMN: problem` refusal, nothing else. A file of three
columns is also run through `sfhost run lumprod [1 1 1]`: the two must
accept the same files, read the same values (the product of the two
cells, as sfhost writes it) and, when both refuse, say the same where they
can (sfhost checks widths the plotter cannot know). Differences that the
two readers are known to have are counted apart. Prints a summary line;
writes each finding to FINDINGS_DIR; exits 1 when there was one.
"""
import importlib.machinery
import importlib.util
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import time

build, seconds, seed = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
findings_dir = sys.argv[4] if len(sys.argv) > 4 else None
loader = importlib.machinery.SourceFileLoader("sfhost_plot", os.path.join(build, "bin", "sfhost-plot"))
plot_spec = importlib.util.spec_from_loader("sfhost_plot", loader)
plot = importlib.util.module_from_spec(plot_spec)
loader.exec_module(plot)
sfhost = os.path.join(build, "bin", "sfhost")
rng = random.Random(seed)

NAME_PIECES = ["a", "X", "y0", ",", '"', " ", "\t", "\r", "$", "\\frac", "{", "}", "é", "中", "\u00a0",
               "\x01", "''", "time", "-", "0"]
NUMBERS = ["0", "-0", "1", "-1.5", "+2", ".5", "5.", "1e308", "-1.7976931348623157e308", "5e-324",
           "0x1p-3", "0x1.8p1", "-0x.8", "Inf", "-Inf", "NaN", "1e999", "1e", "x", "0x", "1_0",
           "infinity", "1.2.3", "\u00a01", "9" * 30]
SPECIAL = [b",", b'"', b" ", b"\t", b"\r", b"\n", b"\0", b"\x80", b"\xef\xbb\xbf", b"\xc2\xa0", b"e", b"-",
           b"x", b"\r\n"]


def csv_name(name):
    if any(c in name for c in ',"\r') or name[:1] in " \t" or name[-1:] in " \t":
        return '"' + name.replace('"', '""') + '"'
    return name


def make_file():
    ports = rng.choice([2, 2, 2, 1, 3])
    names = ["".join(rng.choice(NAME_PIECES) for _ in range(rng.randint(0, 4))) for _ in range(ports)]
    header = "time," + ",".join(csv_name(n) if rng.random() < 0.9 else n for n in names)
    lines = [header]
    t = rng.choice([0.0, -1e308, 1.0])
    for _ in range(rng.randint(0, 6)):
        t = t + rng.choice([0.0, 0.5, 1e300, -1.0])
        cells = [repr(t) if rng.random() < 0.9 else rng.choice(NUMBERS)]
        for _ in range(ports):
            values = [rng.choice(NUMBERS) for _ in range(rng.choice([1, 1, 1, 2]))]
            if rng.random() < 0.2:
                cells.append('"' + rng.choice([" ", ","]).join(values) + '"')
            else:
                cells.append(" ".join(values))
        lines.append(",".join(cells))
    data = bytearray(("\n".join(lines) + rng.choice(["\n", "", "\r\n"])).encode("utf-8"))
    for _ in range(rng.choice([0, 0, 1, 2, 4])):
        at = rng.randint(0, len(data))
        op = rng.random()
        if op < 0.5:
            data[at:at] = rng.choice(SPECIAL)
        elif op < 0.8 and at < len(data):
            del data[at:at + rng.randint(1, 3)]
        else:
            data[at:at] = data[max(0, at - 8):at]
    return bytes(data)


ERROR = re.compile(r"fuzz\.csv:([0-9]+):([0-9]+): (.+)\Z", re.S)


def read_plot(data):
    """("rows", header, rows) or ("error", message)."""
    reader = plot.SignalReader("fuzz.csv", io.BytesIO(data))
    try:
        header = reader.header_row()
        rows = []
        while True:
            row = reader.next_row()
            if row is None:
                return "rows", header, rows, reader.widths
            rows.append(row)
    except plot.BadFile as e:
        return ("error", str(e))


def known_difference(data, plot_message):
    """Where the plotter (csv) reads otherwise than sfhost, as the README
    says: blanks between a closing quote and the comma, and a carriage
    return in a cell that is not quoted, are refused; after a tab, an
    opening quote is part of the cell."""
    return "blanks between the closing quote" in plot_message or \
        "carriage return in a cell" in plot_message or \
        bool(re.search(rb'(^|,)[ \t]*\t[ \t]*"', data, re.M))


def run_sfhost(data):
    with tempfile.NamedTemporaryFile(dir=tmpdir, suffix=".csv", delete=False) as f:
        f.write(data)
    try:
        p = subprocess.run([sfhost, "run", "lumprod", "[1 1 1]", "--input", f.name],
                           capture_output=True, timeout=30)
    finally:
        os.unlink(f.name)
    return p.returncode, p.stdout.decode("utf-8", "replace"), \
        p.stderr.decode("utf-8", "replace").replace(f.name, "fuzz.csv")


findings, counts = [], {"cases": 0, "refused": 0, "compared": 0, "known": 0}


def finding(kind, data, detail):
    findings.append((kind, data, detail))
    if findings_dir:
        os.makedirs(findings_dir, exist_ok=True)
        with open(os.path.join(findings_dir, "%d-%d.csv" % (seed, len(findings))), "wb") as f:
            f.write(data)
        with open(os.path.join(findings_dir, "%d-%d.txt" % (seed, len(findings))), "w") as f:
            f.write(kind + "\n" + detail + "\n")


tmpdir = tempfile.mkdtemp()
deadline = time.process_time() + seconds
while time.process_time() < deadline:
    data = make_file()
    counts["cases"] += 1
    try:
        got = read_plot(data)
    except Exception as e:  # anything but a refusal is a finding
        finding("exception", data, "%s: %s" % (type(e).__name__, e))
        continue
    if got[0] == "error":
        counts["refused"] += 1
        m = ERROR.match(got[1])
        lines = data.count(b"\n") + 1
        if not m or not (1 <= int(m.group(1)) <= lines) or int(m.group(2)) < 1 or "\n" in m.group(3):
            finding("malformed message", data, got[1])
    # The differential: files whose header has three columns, one in three.
    if rng.random() > 1 / 3:
        continue
    if got[0] == "rows" and len(got[1]) != 3:
        continue
    code, out, err = run_sfhost(data)
    if code not in (0, 2):
        finding("sfhost exit %d" % code, data, err)
        continue
    counts["compared"] += 1
    plot_message = got[1] if got[0] == "error" else ""
    sfhost_message = err.removeprefix("sfhost: ").rstrip("\n")
    if known_difference(data, plot_message):
        counts["known"] += 1
        continue
    if got[0] == "rows":
        _, header, rows, widths = got
        if rows and widths != [1, 1]:
            if code == 0 or "holds" not in sfhost_message:
                finding("widths", data, "plotter widths %s; sfhost: %s" % (widths, sfhost_message))
            continue
        if code != 0:
            if "the header has" not in sfhost_message:
                finding("sfhost refuses what the plotter reads", data, sfhost_message)
            continue
        # lumprod sums from +0.0.
        expected = "time,y0\n" + "".join("%s,%s\n" % (plot.formatted(t), plot.formatted(0.0 + p[0][0] * p[1][0]))
                                         for t, p in rows)
        if out != expected:
            finding("values", data, "sfhost:\n%s\nplotter:\n%s" % (out, expected))
        continue
    if code == 0:
        finding("the plotter refuses what sfhost reads", data, plot_message)
    elif "holds" in sfhost_message or "the header has" in sfhost_message or "rows before" in plot_message:
        continue
    elif plot_message != sfhost_message:
        finding("messages differ", data, "plotter: %s\nsfhost:  %s" % (plot_message, sfhost_message))

os.rmdir(tmpdir)
print("seed %d: %d cases, %d refused, %d compared with sfhost (%d known differences), %d finding(s)"
      % (seed, counts["cases"], counts["refused"], counts["compared"], counts["known"], len(findings)))
for kind, data, detail in findings[:5]:
    print("  %s: %r\n    %s" % (kind, data[:200], detail.replace("\n", "\n    ")[:400]))
sys.exit(1 if findings else 0)
