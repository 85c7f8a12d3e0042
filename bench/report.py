#!/usr/bin/env python3
"""Turns a Google Benchmark JSON file of lum_bench into Markdown tables:
per-step medians of every implementation and the blocks' ratios to their
peers, with the goal each ratio is held to.

usage: report.py RESULTS.json [--baseline EARLIER.json] [> table.md]

With --baseline, a last table sets each of the blocks' medians beside the
same benchmark of the earlier file, and the peers' medians likewise, so
that a change of the machine's speed between the runs shows as the
peers' ratio.
"""
import json
import sys

UNIT_TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


COUNTERS = ("flops", "GHz", "sweeps")


def load(path, counters=None):
    """The medians of every benchmark's time (in us); with a dict given as
    `counters`, the medians of its counters (flops, GHz, sweeps) go there,
    by benchmark name and counter."""
    with open(path) as f:
        data = json.load(f)
    medians, single = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        t = b["real_time"] * UNIT_TO_US[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        values = {c: b[c] for c in COUNTERS if c in b}
        if b.get("aggregate_name") == "median":
            medians[name] = t
            if counters is not None and values:
                counters[name] = values
        elif b.get("run_type", "iteration") == "iteration":
            single.setdefault(name, (t, values))
    # Runs without repetitions have no aggregates: use the single run.
    for name, (t, values) in single.items():
        medians.setdefault(name, t)
        if counters is not None and values:
            counters.setdefault(name, values)
    return data.get("context", {}), medians


def shape_key(shape):
    r, c = (int(x) for x in shape.split("x"))
    return (r != c, r * c, r)


def fmt_time(us):
    if us is None:
        return "–"
    if us < 1:
        return f"{us * 1e3:.0f} ns"
    if us < 1000:
        return f"{us:.3g} µs"
    return f"{us / 1e3:.3g} ms"


def fmt_ratio(r):
    return "–" if r is None else f"{r:.2f}×"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def verdict(value, limit):
    if value is None or limit is None:
        return ""
    return "met" if value <= limit else f"missed ({value / limit:.2f}× the limit)"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    baseline = None
    if len(args) == 3 and args[1] == "--baseline":
        baseline = args[2]
        args = args[:1]
    if len(args) != 1:
        sys.exit(__doc__.strip())
    counters = {}
    context, t = load(args[0], counters)
    by_group = {}
    for name in t:
        parts = name.split("/")
        if len(parts) == 3:
            by_group.setdefault(parts[0], {}).setdefault(parts[2], {})[parts[1]] = t[name]

    def shapes(group):
        return sorted(by_group.get(group, {}), key=shape_key)

    out = ["# Per-step cost of the output calls against the reference libraries", ""]
    out.append(f"Medians of interleaved repetitions; peers single-threaded "
               f"(OpenBLAS kernel: {context.get('openblas_core', '?')}); the blocks' "
               f"instruction set: {context.get('core_isa', '?')}. "
               f"Host: {context.get('num_cpus', '?')} CPUs at "
               f"{context.get('mhz_per_cpu', '?')} MHz; run {context.get('date', '')}.")
    out.append("")
    out += machine_table(counters)

    # SVD.
    peers = ["dgesvd", "dgesdd", "JacobiSVD", "BDCSVD"]
    rows = []
    for s in shapes("svd"):
        d = by_group["svd"][s]
        ours = d.get("lumfactor")
        avail = [d[p] for p in peers if p in d]
        fastest = min(avail) if avail else None
        r_fast, r_sdd = ratio(ours, fastest), ratio(ours, d.get("dgesdd"))
        r_floor = ratio(ours, d.get("chain_floor"))
        r, c = (int(x) for x in s.split("x"))
        call_floor = d.get("call_floor")
        goal = ""
        limit = None
        if r == c == 2:
            limit = 1.0
        elif r == c == 3:
            limit = 0.8
        elif r == c and 4 <= r <= 16:
            limit = 0.5
        elif r == c == 128:
            limit = 0.8
        elif r == c == 256:
            limit = 0.9
        elif (r, c) == (256, 32):
            limit = 0.8
        if limit is not None:
            goal = f"≤ {limit}× fastest: " + verdict(r_fast, limit)
            if call_floor is not None and fastest is not None and call_floor > limit * fastest:
                goal += ("; the floor is above the goal (" + fmt_ratio(call_floor / fastest) +
                         "): ≤ 1.2× floor: " + verdict(ratio(ours, call_floor), 1.2))
        rows.append([s, fmt_time(ours)] + [fmt_time(d.get(p)) for p in peers] +
                    [fmt_ratio(ratio(ours, d.get("dgesvd"))), fmt_ratio(r_sdd),
                     fmt_ratio(r_fast), fmt_time(d.get("chain_floor")),
                     fmt_ratio(r_floor), fmt_time(call_floor),
                     fmt_ratio(ratio(ours, call_floor)), goal])
    out += ["## lumfactor (thin SVD, through the engine, checking off)", "",
            "`chain floor`: phase 4's chain alone (the core's own code without "
            "rotating U or V: split searches, shifts, the sweeps' hypotenuses, "
            "divisions and dependent products) on the same input's bidiagonal "
            "form: the time below which no reordering of phase 4 can go. `call "
            "floor` (squares to 16×16): the whole call's chain, phases 1 to 3 on "
            "the one column and row each next step reads, then phase 4's chain.", "",
            table(["shape", "lumfactor"] + peers +
                  ["/ dgesvd", "/ dgesdd", "/ fastest peer", "chain floor",
                   "/ chain floor", "call floor", "/ call floor", "goal"], rows), ""]

    # Pseudo-inverse.
    rows = []
    for s in shapes("pinv"):
        d = by_group["pinv"][s]
        ours = d.get("lumpseudo")
        r_lap = ratio(ours, d.get("lapack_pinv"))
        r, c = (int(x) for x in s.split("x"))
        limit = {(8, 8): 0.5, (16, 16): 0.5, (128, 128): 0.8, (256, 256): 0.9}.get((r, c))
        goal = "" if limit is None else f"≤ {limit}×: " + verdict(r_lap, limit)
        rows.append([s, fmt_time(ours), fmt_time(d.get("lapack_pinv")),
                     fmt_time(d.get("eigen_cod")), fmt_ratio(r_lap),
                     fmt_ratio(ratio(ours, d.get("eigen_cod"))), goal])
    out += ["## lumpseudo (pseudo-inverse, through the engine, checking off)", "",
            "`lapack_pinv`: dgesdd, the cut-off, the scaling and one dgemm. "
            "`eigen_cod`: CompleteOrthogonalDecomposition::pseudoInverse, a cheaper "
            "QR-based method, shown for reference and not a goal.", "",
            table(["shape", "lumpseudo", "lapack_pinv", "eigen_cod", "/ lapack_pinv",
                   "/ eigen_cod", "goal"], rows), ""]

    # Product.
    peak = counters.get("machine/peak/512", counters.get("machine/peak/256", {})).get("flops")
    rows = []
    for s in shapes("prod"):
        d = by_group["prod"][s]
        ours, scat, lit = d.get("lumprod"), d.get("lumprod-scattered"), d.get("literal-scattered")
        r_gemm = ratio(ours, d.get("dgemm"))
        r_lit = ratio(scat, lit)
        r, c = (int(x) for x in s.split("x"))
        rate = None if ours is None else 2.0 * r * c * r / (ours * 1e-6)
        of_peak = None if rate is None or not peak else rate / peak
        goals = []
        least = {64: 0.6, 128: 0.85, 256: 0.85}.get(r) if r == c else None
        if least is not None and of_peak is not None:
            goals.append(f"≥ {least} of peak: " + ("met" if of_peak >= least else
                                                    f"missed ({of_peak / least:.2f}× the least)"))
        if r_lit is not None:
            goals.append("scattered ≤ literal: " + verdict(r_lit, 1.0))
        rows.append([f"{r}x{c} · {c}x{r}", fmt_time(ours), fmt_time(d.get("dgemm")),
                     fmt_time(d.get("eigen")), fmt_ratio(r_gemm),
                     fmt_ratio(ratio(ours, d.get("eigen"))),
                     "–" if rate is None else f"{rate / 1e9:.1f}",
                     "–" if of_peak is None else f"{of_peak:.2f}", fmt_time(scat),
                     fmt_time(lit), fmt_ratio(r_lit), "; ".join(goals)])
    out += ["## lumprod (X · Y, through the engine, checking off)", "",
            "Shape r×c multiplies X (r×c) by Y (c×r). `scattered`: the engine hands "
            "the input pointers in a shuffled order and the block's callback is "
            "called directly; `literal`: the written loop on the same pointers, "
            "called directly. GFLOP/s counts 2·m·p·n per call; `of peak` is that "
            "rate over the peak of separate 512-bit multiplies and adds measured "
            "in the same run (below).", "",
            table(["X · Y", "lumprod", "dgemm", "Eigen", "/ dgemm", "/ Eigen", "GFLOP/s",
                   "of peak", "scattered", "literal (scattered)", "scattered / literal",
                   "goal"], rows), ""]
    out += paths_table(by_group.get("path", {}), counters)

    # Engine overhead.
    cases = sorted({n.split("/")[2] for n in t if n.startswith("engine/")})
    rows = []
    for c in cases:
        chk, unc, dirc = (t.get(f"engine/{m}/{c}") for m in ("checked", "unchecked", "direct"))
        over = None if unc is None or dirc is None else (unc - dirc) * 1e3
        over_chk = None if chk is None or dirc is None else (chk - dirc) * 1e3
        rows.append([c, fmt_time(chk), fmt_time(unc), fmt_time(dirc),
                     "–" if over is None else f"{over:.1f} ns",
                     "–" if over_chk is None else f"{over_chk:.0f} ns",
                     "≤ 10 ns: " + ("met" if over is not None and over <= 10 else
                                    "missed" if over is not None else "")])
    if rows:
        out += ["## Engine overhead per output call", "",
                table(["block", "checking on", "checking off", "direct callback",
                       "overhead (off)", "overhead (on)", "goal"], rows), ""]
    if baseline:
        out += against_baseline(t, load(baseline)[1], baseline)
    print("\n".join(out))


def machine_table(counters):
    """The peaks of separate multiplies and adds, and the clock after each
    kind of work, from the machine/ benchmarks of the same run."""
    rows = []
    for bits in ("256", "512"):
        c = counters.get(f"machine/peak/{bits}")
        if c and "flops" in c:
            rows.append([f"peak of separate multiplies and adds, {bits}-bit",
                         f"{c['flops'] / 1e9:.1f} GFLOP/s"])
    for bits, what in (("0", "scalar"), ("256", "256-bit"), ("512", "512-bit")):
        c = counters.get(f"machine/clock/{bits}")
        if c and "GHz" in c:
            rows.append([f"clock right after {what} multiplies and adds" if bits != "0"
                         else "clock after scalar work", f"{c['GHz']:.3f} GHz"])
    if not rows:
        return []
    return ["## The machine, in the same run", "",
            "The peak: independent chains of acc + x·b (the product's own pattern), "
            "multiply and add apart, in registers. The clock: a chain of dependent "
            "integer adds (one a cycle) timed straight after 200 µs of each kind of "
            "work, so that a processor that lowers its clock under 512-bit load "
            "shows it here.", "", table(["what", "median"], rows), ""]


def paths_table(paths, counters):
    """The core's paths per instruction set side by side (group path/)."""
    if not paths:
        return []
    sets = sorted({impl.split("-", 1)[1] for d in paths.values() for impl in d})
    rows = []
    for s in sorted(paths, key=shape_key):
        d = paths[s]
        row = [s]
        for kind in ("svd", "prod"):
            times = [d.get(f"{kind}-{x}") for x in sets]
            row += [fmt_time(x) for x in times]
            if len(sets) >= 2:
                row.append(fmt_ratio(ratio(times[-1], times[-2])))
        for x in sets:
            c = counters.get(f"path/prod-{x}/{s}", {})
            row.append(f"{c['flops'] / 1e9:.1f}" if "flops" in c else "–")
        rows.append(row)
    header = ["shape"]
    for kind in ("svd", "prod"):
        header += [f"{kind} {x}" for x in sets]
        if len(sets) >= 2:
            header.append(f"{kind} {sets[-1]} / {sets[-2]}")
    header += [f"prod {x} GFLOP/s" for x in sets]
    return ["## The core's paths side by side", "",
            "Each instruction set's own path called directly on the same input, "
            "in the same run: the whole factorisation (input refilled each call, "
            "no scratch) and the contiguous product; the ratio is the widest set "
            "over the one before it, the measure of what the width and its clock "
            "give at each size.", "", table(header, rows), ""]


def against_baseline(t, old, path):
    """The blocks' and the peers' medians beside those of an earlier run."""
    ours = {"lumfactor", "lumpseudo", "lumprod", "lumprod-scattered"}
    rows, drift = [], []
    names = [n for n in t if n in old and n.split("/")[0] in ("svd", "pinv", "prod")]
    for name in sorted(names, key=lambda n: (n.split("/")[0], n.split("/")[1],
                                             shape_key(n.split("/")[2]))):
        parts = name.split("/")
        r = ratio(t[name], old[name])
        if parts[1] in ours:
            rows.append([parts[0], parts[1], parts[2], fmt_time(old[name]),
                         fmt_time(t[name]), fmt_ratio(r)])
        elif r is not None:
            drift.append(r)
    if not rows:
        return []
    drift.sort()
    mid = drift[len(drift) // 2] if drift else None
    lo = drift[len(drift) // 10] if drift else None
    hi = drift[(len(drift) * 9) // 10] if drift else None
    note = (f"The peers' medians in this run against the same benchmarks there: "
            f"median {fmt_ratio(mid)}, tenth to ninetieth percentile "
            f"{fmt_ratio(lo)} to {fmt_ratio(hi)}: the machine's drift and noise "
            f"between the two runs." if drift else "")
    return ["## Against " + path, "", note, "",
            table(["group", "block", "shape", "earlier", "this run", "this / earlier"], rows), ""]


if __name__ == "__main__":
    main()
