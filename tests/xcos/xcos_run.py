#!/usr/bin/env python3
"""Runs one Xcos test script in Scilab (headless, or its GUI on a virtual
display) and judges it.

xcos_run.py SCILAB SCRIPT TOOLBOX OUT_DIR [--gui] [--home] [--restart SCRIPT2]
            [--sfhost SFHOST] [--octave OCTAVE MEX_DIR] [--expect TEXT]...

The script prints one line per check ("ok   NAME" or "FAIL NAME: why")
and the tally "xcos checks: N passed, M failed", then ends the
interpreter itself. SCILAB is scilab-cli, run headless; with --gui it is
scilab, Scilab's GUI, run under xvfb-run, the script writing what it
prints to OUT_DIR/console.txt. Scilab starts without the modules ATOMS
loads at start (-noatomsautoload), so that a lumblocks installed in the
user's Scilab home does not stand in for the one tested. With --gui or
--home, Scilab's home (its settings, palettes and ATOMS modules) is a
folder of OUT_DIR. With --restart, Scilab starts again in that home once
the script has ended, as a user starts it (ATOMS loading what it loads at
start), and runs SCRIPT2, which prints its own tally. With
--sfhost, every case the script listed in OUT_DIR/cases.txt ("file
prefix;module;parameter;...", options of `sfhost run` such as
"--descending" among the parameters, and "@N" last to compare output
column N alone) is run again through `sfhost run` on the inputs Xcos fed
the block, and each output must have the same bits as in Xcos. With --octave, every case the script
listed in OUT_DIR/octave_cases.txt ("file prefix;function;[m n];number
of outputs;options as Octave arguments") is run in OCTAVE (octave-cli),
with the Octave build's functions in MEX_DIR, on the same input
(octave_case.m), and must give the bits Xcos gave. Each --expect
TEXT must appear as a line of what the interpreter printed.
"""
import argparse
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys


def bits(text):
    value = float(text)
    return struct.pack("<d", value) if not math.isnan(value) else b"nan"


def read_signal(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    rows = []
    for line in lines[1:]:
        cells = line.split(",")
        rows.append([cell.split() for cell in cells])
    return rows


def compare(xcos_rows, peer_rows, peer="sfhost"):
    """The first difference between Xcos's outputs and the peer's, or None."""
    if len(xcos_rows) != len(peer_rows):
        return f"{len(xcos_rows)} steps in Xcos, {len(peer_rows)} from {peer}"
    for step, (a, b) in enumerate(zip(xcos_rows, peer_rows)):
        if len(a) != len(b):
            return f"step {step}: {len(a)} columns in Xcos, {len(b)} from {peer}"
        for column, (ca, cb) in enumerate(zip(a, b)):
            if len(ca) != len(cb):
                return f"step {step} column {column}: {len(ca)} values in Xcos, {len(cb)} from {peer}"
            for i, (va, vb) in enumerate(zip(ca, cb)):
                if bits(va) != bits(vb):
                    return f"step {step} column {column} element {i}: Xcos {va}, {peer} {vb}"
    return None


def run(command, env):
    """What one Scilab session printed; a session out of time is ended
    whole, in its own process group (the display server and the Java
    machine included)."""
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        return process.communicate(timeout=240)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        return process.communicate()[0].decode(errors="replace") + "\n(timed out)\n"


def octave_string(text):
    return "'" + text.replace("'", "''") + "'"


def compare_octave(out, octave, mex_dir):
    """Runs the cases of OUT/octave_cases.txt in one Octave session and
    compares each with Xcos's outputs; the failures."""
    cases_file = os.path.join(out, "octave_cases.txt")
    cases = open(cases_file, encoding="utf-8").read().split("\n") if os.path.exists(cases_file) else []
    cases = [c for c in cases if c.strip()]
    if not cases:
        return ["no case to compare with Octave"]
    calls = [f"addpath({octave_string(mex_dir)}, {octave_string(os.path.dirname(os.path.abspath(__file__)))});"]
    for case in cases:
        prefix, function, dims, nout, *options = case.split(";")
        base = os.path.join(out, prefix)
        arguments = [octave_string(base + ".in.csv"), octave_string(base + ".octave.csv"),
                     octave_string(function), dims, nout] + options
        calls.append(f"octave_case({', '.join(arguments)});")
    result = subprocess.run([octave, "--no-gui", "--norc", "--no-history", "--quiet", "--eval", "\n".join(calls)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=120)
    if result.returncode != 0:
        return [f"Octave failed: {result.stdout.strip()}"]
    failures = []
    for case in cases:
        prefix = case.split(";")[0]
        base = os.path.join(out, prefix)
        difference = compare(read_signal(base + ".out.csv"), read_signal(base + ".octave.csv"), "Octave")
        if difference:
            failures.append(f"{prefix}: Xcos and Octave differ: {difference}")
        else:
            print(f"ok   {prefix}: every output bit-identical to Octave's {case.split(';')[1]}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scilab")
    parser.add_argument("script")
    parser.add_argument("toolbox")
    parser.add_argument("out")
    parser.add_argument("--gui", action="store_true")
    parser.add_argument("--home", action="store_true")
    parser.add_argument("--restart")
    parser.add_argument("--sfhost")
    parser.add_argument("--octave", nargs=2, metavar=("OCTAVE", "MEX_DIR"))
    parser.add_argument("--expect", action="append", default=[])
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    env = dict(os.environ, LUM_XCOS_TOOLBOX=args.toolbox, LUM_XCOS_OUT=args.out)
    if args.gui or args.home:
        env["HOME"] = os.path.join(args.out, "home")
        os.makedirs(env["HOME"])
    if args.gui:
        # The virtual display's software renderer offers OpenGL's
        # compatibility profile, which Scilab's plots draw with, only
        # when asked for an older version.
        env["MESA_GL_VERSION_OVERRIDE"] = "2.1"
    if args.gui:
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                   args.scilab, "-nb", "-noatomsautoload", "-e", f"exec('{args.script}', -1)"]
    else:
        command = [args.scilab, "-nwni", "-noatomsautoload", "-f", args.script]
    runs = [command]
    if args.restart:
        runs.append([args.scilab, "-nwni", "-f", args.restart])
    printed = ""
    for command in runs:
        printed += run(command, env)
    if args.gui:
        console = os.path.join(args.out, "console.txt")
        printed = open(console, encoding="utf-8", errors="replace").read() if os.path.exists(console) else ""
    sys.stdout.write(printed)

    failures = []
    tallies = re.findall(r"^xcos checks: (\d+) passed, (\d+) failed", printed, re.M)
    if len(tallies) < len(runs):
        failures.append("a script ended before its tally")
    failed = sum(int(t[1]) for t in tallies)
    if failed:
        failures.append(f"{failed} check(s) failed in Scilab")
    lines = printed.splitlines()
    for text in args.expect:
        if text not in lines:
            failures.append(f"not printed: {text!r}")

    compared = 0
    if args.sfhost:
        cases_file = os.path.join(args.out, "cases.txt")
        cases = open(cases_file, encoding="utf-8").read().split("\n") if os.path.exists(cases_file) else []
        cases = [c for c in cases if c.strip()]
        if not cases:
            failures.append("no case to compare with sfhost")
        for case in cases:
            prefix, module, *params = case.split(";")
            column = None
            if params and params[-1].startswith("@"):
                column = int(params.pop()[1:])
            base = os.path.join(args.out, prefix)
            result = subprocess.run([args.sfhost, "run", module, *params, "--input", base + ".in.csv"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0:
                failures.append(f"{prefix}: sfhost run failed: {result.stderr.strip()}")
                continue
            with open(base + ".sfhost.csv", "w", encoding="utf-8") as f:
                f.write(result.stdout)
            expected = read_signal(base + ".sfhost.csv")
            if column is not None:
                expected = [[row[0], row[1 + column]] for row in expected]
            difference = compare(read_signal(base + ".out.csv"), expected)
            if difference:
                failures.append(f"{prefix}: Xcos and sfhost differ: {difference}")
            else:
                compared += 1
                print(f"ok   {prefix}: every output bit-identical to sfhost run")

    if args.octave:
        failures += compare_octave(args.out, *args.octave)

    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
