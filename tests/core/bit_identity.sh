#!/usr/bin/env bash
# Builds the digest tool and the core with g++ and clang++, each at -O0 and
# at -O3 -march=native, runs all four and fails unless they print the same
# digest, and the same as the reference build given as second argument.
#
# Usage: bit_identity.sh SOURCE_ROOT [REFERENCE_DIGEST_TOOL]
set -euo pipefail
root=$(cd "${1:?source root}" && pwd)
reference=${2:-}

for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || { echo "bit_identity: $compiler not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The core's sources, one a line after the comments of its list.
mapfile -t core < <(grep -v '^#' "$root/core/sources.list" | sed "s|^|$root/core/|")
sources=("${core[@]}" "$root/tests/core/digest/svd_digest.cpp" "$root/tests/core/digest/print_stub.cpp")
# The floating-point flags of every build, one per line after the comments.
mapfile -t fp_flags < <(grep '^-' "$root/cmake/fp-flags.txt")
((${#fp_flags[@]})) || { echo "bit_identity: no flags in $root/cmake/fp-flags.txt" >&2; exit 1; }
common=(-std=c++20 "${fp_flags[@]}"
        -I"$root/core" -I"$root/host/mexapi" -I"$root/tests/core" -I"$root/tests/support")
builds=("g++ -O0" "g++ -O3 -march=native" "clang++ -O0" "clang++ -O3 -march=native")

pids=()
for i in "${!builds[@]}"; do
  read -r -a cmd <<<"${builds[$i]}"
  "${cmd[@]}" "${common[@]}" "${sources[@]}" -o "$work/digest$i" 2>"$work/build$i.log" &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "bit_identity: build '${builds[$i]}' failed:" >&2
    cat "$work/build$i.log" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1

digest_of() { "$1" | grep '^svd digest ' | awk '{print $3}'; }

expected=""
status=0
for i in "${!builds[@]}"; do
  d=$(digest_of "$work/digest$i")
  printf '%-26s %s\n' "${builds[$i]}" "$d"
  [ -n "$d" ] || { echo "bit_identity: '${builds[$i]}' printed no digest" >&2; status=1; continue; }
  [ -n "$expected" ] || expected=$d
  [ "$d" = "$expected" ] || status=1
done
if [ -n "$reference" ]; then
  d=$(digest_of "$reference")
  printf '%-26s %s\n' "reference build" "$d"
  [ "$d" = "$expected" ] || status=1
fi
if ((status != 0)); then
  echo "bit_identity: the builds disagree" >&2
else
  echo "bit_identity: all builds agree"
fi
exit "$status"
