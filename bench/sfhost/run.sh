#!/usr/bin/env bash
# bench/sfhost/run.sh [BUILD_DIR]
# Throughput of `sfhost run` over a signal file: rows per second for
# LUM_BENCH_ROWS (default 1000000) rows of `lumprod '[2 2 2]'` (time, then
# two cells of 4 random doubles each), against `cat` of the same file from
# the page cache, as a ratio. Read as a regular file (checked whole first,
# then run), the same with --no-check (without the engine's checks after
# each callback), and from a pipe (read once). Best of LUM_BENCH_REPS
# (default 3). Builds sfhost in a Release tree (default build/bench) first.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
rows=${LUM_BENCH_ROWS:-1000000}
reps=${LUM_BENCH_REPS:-3}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target sfhost lumprod >/dev/null
sfhost="$build/bin/sfhost"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/in.csv" "$rows" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1], "w") as f:
    f.write("time,X,Y\n")
    for i in range(int(sys.argv[2])):
        cells = [" ".join(repr(random.uniform(-10, 10)) for _ in range(4)) for _ in range(2)]
        f.write(f"{i * 0.001!r},{cells[0]},{cells[1]}\n")
PY
best() {  # best wall time in seconds of the command, over $reps runs
  local t min=""
  for ((r = 0; r < reps; ++r)); do
    t=$( { TIMEFORMAT=%R; time "$@" >/dev/null; } 2>&1 )
    if [[ -z $min ]] || awk -v a="$t" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$t; fi
  done
  echo "$min"
}
cat "$dir/in.csv" >/dev/null
cat_s=$(best cat "$dir/in.csv")
file_s=$(best "$sfhost" run lumprod '[2 2 2]' --input "$dir/in.csv")
nocheck_s=$(best "$sfhost" run lumprod '[2 2 2]' --input "$dir/in.csv" --no-check)
pipe_s=$(best bash -c 'cat "$1" | "$2" run lumprod "[2 2 2]" --input -' _ "$dir/in.csv" "$sfhost")
size=$(stat -c %s "$dir/in.csv")
echo "$rows rows, $((size / 1000000)) MB; cat: ${cat_s} s"
echo
echo "| input | seconds | rows per second | against cat |"
echo "|---|---|---|---|"
for row in "regular file:$file_s" "regular file, --no-check:$nocheck_s" "pipe:$pipe_s"; do
  awk -v name="${row%%:*}" -v s="${row##*:}" -v c="$cat_s" -v n="$rows" 'BEGIN {
    printf "| %s | %.2f | %.2f M | %.0f× |\n", name, s, n / s / 1e6, (c > 0 ? s / c : 0) }'
done
