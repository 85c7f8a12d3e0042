#!/usr/bin/env bash
# Builds the blocks and the sfhost tool and runs each block on the example
# data in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
log=build/release-build.log
mkdir -p build
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_TESTS=OFF &&
       cmake --build build/release -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "scripts/demo.sh: the build failed (log above, also in $log)" >&2
  exit 1
fi
exec examples/run.sh build/release build/release
