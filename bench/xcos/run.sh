#!/usr/bin/env bash
# bench/xcos/run.sh [BUILD_DIR]
# Per-step cost of the three blocks inside headless Xcos against Xcos's own
# matrix blocks (MATSING in its U, S, V mode, MATPINV, MATMUL), for square
# sizes 2 to 32, and the ratios. Builds the toolbox in a Release tree
# (default build/bench) first. LUM_BENCH_STEPS (default 100000, or one
# count per size as "[s2 s4 s8 s16 s32]"), LUM_BENCH_REPS (default 3),
# LUM_BENCH_COPIES (copies of the block in one diagram, default 1) and
# LUM_BENCH_BLOCKS (say "lumprod MATMUL" for the product only) tune the
# run; LUM_BENCH_CPU pins the simulator to that core (taskset).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_XCOS=ON >/dev/null
cmake --build "$build" --target lum_xcos_toolbox >/dev/null
pin=()
[[ -n ${LUM_BENCH_CPU:-} ]] && pin=(taskset -c "$LUM_BENCH_CPU")
out=$(LUM_XCOS_TOOLBOX="$build/xcos/lumblocks" OPENBLAS_NUM_THREADS=1 \
  "${pin[@]}" scilab-cli -nwni -f bench/xcos/xcos_bench.sce 2>&1 || true)
grep -q "xcos bench done" <<<"$out" || { echo "$out" >&2; exit 1; }
python3 - "$out" <<'PY'
import sys
rows, rounds = {}, {}
for line in sys.argv[1].splitlines():
    parts = line.split()
    if len(parts) == 4 and parts[1].isdigit():
        rows[(parts[0], int(parts[1]))] = float(parts[2])
    elif len(parts) == 7 and parts[0] == "ratio":
        rounds[(parts[1], int(parts[3]))] = parts[4:]
pairs = [p for p in (("lumfactor", "MATSING", 0.7), ("lumpseudo", "MATPINV", 0.7),
                     ("lumprod", "MATMUL", 1.0)) if (p[0], 2) in rows and (p[1], 2) in rows]
print("| size | " + " | ".join(f"{a} | {b} | ratio" for a, b, _ in pairs) + " |")
print("|---" * (1 + 3 * len(pairs)) + "|")
def ns(v):
    return f"{v / 1000:.2f} µs" if v >= 1000 else f"{v:.0f} ns"
for n in (2, 4, 8, 16, 32):
    cells = []
    for a, b, goal in pairs:
        ours, theirs = rows[(a, n)], rows[(b, n)]
        ratio = ours / theirs if theirs > 0 else float("nan")
        verdict = "met" if ratio <= goal else "missed"
        cells += [ns(ours), ns(theirs), f"{ratio:.2f}× (≤ {goal}: {verdict})"]
    print(f"| {n}x{n} | " + " | ".join(cells) + " |")
print()
print("Baselines per step (the diagram without the block): " + "; ".join(
    f"{n}x{n} " + " ".join(ns(rows[(c, n)]) for c in ("none1", "none2") if (c, n) in rows)
    for n in (2, 4, 8, 16, 32)))
print("Ratios of the rounds' own differences (median, lowest, highest):")
for n in (2, 4, 8, 16, 32):
    print(f"{n}x{n}: " + "; ".join(f"{a}/{b} " + " ".join(rounds[(a, n)])
                                  for a, b, _ in pairs if (a, n) in rounds))
PY
