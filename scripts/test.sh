#!/usr/bin/env bash
# Builds and runs every test: once in a normal build (warnings are errors,
# the Octave MEX build, the Xcos toolbox and the aarch64 and Windows cross
# checks included), once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and gives every fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUM_WERROR=ON -DLUM_BUILD_OCTAVE=ON -DLUM_BUILD_XCOS=ON -DLUM_CROSS_CHECKS=ON
cmake --build build/test -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUM_WERROR=ON -DLUM_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE no-sanitize

echo "== a short run of every fuzz target (seeds in fuzz/corpus)"
fuzz/run.sh 20

echo "== tests"
ctest --test-dir build/test --output-on-failure -j "$jobs"
