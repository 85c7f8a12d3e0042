#!/usr/bin/env bash
# Builds the benchmarks (Release, -DLUM_BUILD_BENCH=ON) and runs them once:
# repetitions interleaved at random, medians reported. Writes
#   BUILD_DIR/results/latest.json  (Google Benchmark's JSON)
#   BUILD_DIR/results/latest.md    (the tables of bench/report.py)
# and prints the tables.
#
# usage: bench/run.sh [BUILD_DIR] [extra benchmark flags...]
#   BUILD_DIR defaults to build/bench. REPETITIONS (default 5) and
#   MIN_TIME (seconds per repetition, default 0.05) tune the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
shift || true
reps=${REPETITIONS:-5}
min_time=${MIN_TIME:-0.05}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUM_BUILD_BENCH=ON -DLUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target lum_bench

mkdir -p "$build/results"
json="$build/results/latest.json"
# The peers run on one thread, like the blocks.
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$build/bench/lum_bench" \
  --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" \
  --benchmark_out="$json" --benchmark_out_format=json \
  "$@" >/dev/null
python3 bench/report.py "$json" | tee "$build/results/latest.md"
