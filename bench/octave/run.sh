#!/usr/bin/env bash
# bench/octave/run.sh [BUILD_DIR]
# The cost of one call of the Octave short forms (lumfactor_run,
# lumpseudo_run, lumprod_run) against Octave's svd, pinv and matrix product,
# sizes 2 to 64, and a batch of 10000 matrices against a loop of svd, as
# Markdown tables (per_call.m). Builds the Octave files in a Release tree
# (default build/bench) first. LUM_BENCH_ROUNDS (default 7) sets the
# rounds of which each figure is the median; LUM_BENCH_CPU pins Octave to
# that core (taskset).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_OCTAVE=ON >/dev/null
# The native modules (a target per block, named as in the block list) and
# the Octave functions over them.
mapfile -t blocks < <(awk '!/^#/ && NF { print $1 }' blocks/blocks.list)
cmake --build "$build" --target lumblocks_run_octave "${blocks[@]}" >/dev/null
pin=()
[[ -n ${LUM_BENCH_CPU:-} ]] && pin=(taskset -c "$LUM_BENCH_CPU")
"${pin[@]}" octave-cli --no-gui --norc --no-history --quiet --eval \
  "addpath ('$PWD/$build/octave'); run ('$PWD/bench/octave/per_call.m')"
