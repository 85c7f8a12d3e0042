#!/usr/bin/env bash
# The 512-bit path on a processor without AVX-512: valgrind's emulated
# processor has none, so under it the processor check must skip every
# test of the avx512 path, saying why, while the other paths (the
# dispatcher's choice among them) run and pass.
#   without_avx512.sh CORE_REFERENCE_TESTS
set -euo pipefail
tests=${1:?the core_reference_tests program}
command -v valgrind >/dev/null || { echo "without_avx512: skipped: valgrind is not installed"; exit 77; }
if ! "$tests" --gtest_list_tests | grep -q ' avx512$'; then
  echo "without_avx512: skipped: this build has no 512-bit path"
  exit 77
fi
filter='Variants/OptimisedCore.StopsAtTheSameLimit/*:Variants/OptimisedCore.EveryFixedShape/*'
out=$(valgrind --tool=none -q "$tests" --gtest_filter="$filter" 2>&1) || {
  echo "$out"
  echo "without_avx512: the tests failed under valgrind" >&2
  exit 1
}
echo "$out" | grep -E 'SKIPPED|PASSED|not available' || true
skipped=$(echo "$out" | grep -c '^\[  SKIPPED \] Variants/OptimisedCore\..*/avx512 (' || true)
said=$(echo "$out" | grep -c 'avx512 is not available on this processor' || true)
passed=$(echo "$out" | grep -c '^\[       OK \] Variants/OptimisedCore\..*/\(auto\|base\)' || true)
if [ "$skipped" -ne 2 ] || [ "$said" -ne 2 ] || [ "$passed" -lt 4 ]; then
  echo "without_avx512: expected the 2 avx512 tests skipped with the reason, and auto and base passing" >&2
  exit 1
fi
echo "without_avx512: the processor check skips the 512-bit path where the processor lacks it"
