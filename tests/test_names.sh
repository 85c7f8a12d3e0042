#!/usr/bin/env bash
# Every test name of the build is short enough that a line of ctest's
# output fits in 100 columns: the name takes what the counters, the dots,
# "Passed" and the time leave, 52 columns with up to 9999 tests.
#   test_names.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1 build=$2
limit=52
long=$("$ctest" --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | awk -v n=$limit 'length($0) > n')
if [ -n "$long" ]; then
  echo "test names longer than $limit characters (shorten them):" >&2
  echo "$long" >&2
  exit 1
fi
echo "every test name fits in $limit characters"
