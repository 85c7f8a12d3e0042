#!/usr/bin/env bash
# Builds the blocks and the sfhost tool and runs each block on the example
# data in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
exec examples/run.sh build/release
