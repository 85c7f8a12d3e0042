#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer everywhere, coverage through the libraries and
# the block modules) and runs every target for SECONDS, all at once.
#
#   fuzz/run.sh SECONDS [BUILD_DIR]      (BUILD_DIR defaults to build/fuzz)
#
# Each target starts from its committed seeds (fuzz/corpus/NAME) and grows
# a working corpus in BUILD_DIR/fuzz-corpus/NAME; whatever it finds (crash,
# leak, timeout, out-of-memory input) lands in BUILD_DIR/fuzz-findings/NAME.
# Every finding becomes a regression input: in fuzz/corpus/NAME once fixed,
# in fuzz/open/NAME (replayed as expected to fail) while it is not.
# FUZZ_FORKS=N runs N worker processes per target (default 1). Prints
# executions, CPU time and findings per target; exits 1 when a target found
# something that does not fail like one of the open findings.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ || $1 -lt 1 ]]; then
  echo "usage: fuzz/run.sh SECONDS [BUILD_DIR]  (SECONDS: a whole number, at least 1)" >&2
  exit 2
fi
seconds=$1
build=${2:-build/fuzz}
forks=${FUZZ_FORKS:-1}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DLUM_SANITIZE=ON -DLUM_BUILD_FUZZ=ON -DLUM_BUILD_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 2; }
cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log" >&2; exit 2; }

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if ((${#targets[@]} == 0)); then
  echo "fuzz/run.sh: no fuzz targets were built in $build/fuzz" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Modules are found where the build put them.
export LUM_MODULE_PATH="$PWD/$build/modules"

# What a failing input reports: the first line naming the broken check or
# the sanitizer's finding.
verdict() {
  local out
  if out=$("$1" "$2" 2>&1); then
    echo "no longer fails"
  else
    grep -m1 -oE 'fuzz check failed: .*|ERROR: [A-Za-z]+Sanitizer: [a-z-]+|runtime error: .*|ERROR: libFuzzer: [a-z -]+' <<<"$out" ||
      echo "fails without a message"
  fi
}

pids=()
for exe in "${targets[@]}"; do
  name=$(basename "$exe" _fuzz)
  work="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  # Findings are this run's: one left over from an earlier build is not
  # judged against this one.
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  {
    TIMEFORMAT='%U %S'
    { time "$exe" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=4096 -artifact_prefix="$findings/" \
        "$work" "fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1; } 2>"$build/fuzz-$name.time"
  } &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# Findings that fail the way a kept open finding (fuzz/open/NAME) fails are
# that known fault again; anything else fails the run.
status=0
printf '%-10s %14s %10s %9s %9s\n' target executions cpu_s findings new
for exe in "${targets[@]}"; do
  name=$(basename "$exe" _fuzz)
  log="$build/fuzz-$name.log"
  execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  cpu=$(awk '{printf "%.1f", $1+$2}' "$build/fuzz-$name.time" 2>/dev/null || echo "?")
  known=()
  for f in fuzz/open/"$name"/*; do known+=("$(verdict "$exe" "$f")"); done
  # Findings grouped by how they fail: a count and one example each.
  declare -A count=() example=()
  found=0 fresh=0
  for f in "$build/fuzz-findings/$name"/*; do
    # A slow input is worth a look but is no failure.
    [[ $(basename "$f") == slow-unit-* ]] && continue
    found=$((found + 1))
    v=$(verdict "$exe" "$f")
    tag=new
    for k in "${known[@]}"; do [[ $v == "$k" ]] && tag=known; done
    [[ $tag == new ]] && fresh=$((fresh + 1))
    key="[$tag] $v"
    count[$key]=$(( ${count[$key]:-0} + 1 ))
    [[ -n ${example[$key]:-} ]] || example[$key]=$f
  done
  printf '%-10s %14s %10s %9s %9s\n' "$name" "${execs:-0}" "$cpu" "$found" "$fresh"
  for key in "${!count[@]}"; do
    echo "    ${count[$key]} x $key  (e.g. ${example[$key]})"
  done
  unset count example
  if ! grep -q 'INFO: exiting: \|Done [0-9]* runs\|INFO: fuzzed for' "$log"; then
    echo "  $name did not finish normally; see $log"
    status=1
  fi
  ((fresh == 0)) || status=1
done
exit "$status"
