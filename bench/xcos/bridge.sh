#!/usr/bin/env bash
# bench/xcos/bridge.sh [BUILD_DIR]
# What the Xcos bridge adds to one output call: the bridge's computational
# function (inputs in, the module's outputs through the engine, outputs
# back) against the module's mdlOutputs called directly and through the
# engine, for the three blocks at square sizes 2 to 32, in one run.
# Builds it in a Release tree (default build/bench) first. REPETITIONS
# (default 9) and MIN_TIME (seconds per repetition, default 0.05) tune the
# run; LUM_BENCH_CPU pins it to that core (taskset).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
reps=${REPETITIONS:-9}
min_time=${MIN_TIME:-0.05}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUM_BUILD_BENCH=ON -DLUM_BUILD_XCOS=ON >/dev/null
cmake --build "$build" -j 4 --target lum_bench_bridge >/dev/null
pin=()
[[ -n ${LUM_BENCH_CPU:-} ]] && pin=(taskset -c "$LUM_BENCH_CPU")
mkdir -p "$build/results"
json="$build/results/bridge.json"
"${pin[@]}" "$build/bench/lum_bench_bridge" \
  --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {}
for r in runs:
    if r.get("aggregate_name") == "median":
        path, block, size = r["run_name"].split("/")
        med[(path, block, size)] = r["real_time"]  # ns
print("| block | size | bridge | engine | direct | bridge − direct | bridge − engine | goal (< 100 ns) |")
print("|---|---|---|---|---|---|---|---|")
for block in ("lumprod", "lumfactor", "lumpseudo"):
    for n in (2, 4, 8, 16, 32):
        size = f"{n}x{n}"
        b, e, d = (med.get((p, block, size)) for p in ("bridge", "engine", "direct"))
        if None in (b, e, d):
            continue
        def t(v):
            return f"{v / 1000:.2f} µs" if abs(v) >= 1000 else f"{v:.1f} ns"
        verdict = "met" if b - d < 100 else "missed"
        print(f"| {block} | {size} | {t(b)} | {t(e)} | {t(d)} | {t(b - d)} | {t(b - e)} | {verdict} |")
PY
