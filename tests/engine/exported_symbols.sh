#!/usr/bin/env bash
# exported_symbols.sh SUFFIX DIR...
# Checks that every module (file ending in SUFFIX) in the DIRs defines
# exactly one dynamic symbol, mexFunction. Fails when no module is found
# at all, so that a wrong directory cannot pass unnoticed.
set -euo pipefail
suffix=$1
shift
shopt -s nullglob
checked=0
bad=0
for dir in "$@"; do
  for module in "$dir"/*"$suffix"; do
    checked=$((checked + 1))
    symbols=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
    if [ "$symbols" != "mexFunction" ]; then
      echo "$module exports:" $symbols "(expected mexFunction alone)" >&2
      bad=$((bad + 1))
    fi
  done
done
if [ "$checked" -eq 0 ]; then
  echo "no module ending in $suffix found in: $*" >&2
  exit 1
fi
echo "$checked module(s) checked, $bad with other exports"
[ "$bad" -eq 0 ]
