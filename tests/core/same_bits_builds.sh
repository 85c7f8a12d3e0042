#!/usr/bin/env bash
# Builds the core and the three block modules the way a user's own build
# command might, and fails unless they give the bits of the project's
# build: the digest of svd_digest, and every output that block_outputs
# prints. Only the core and the blocks are built with the flags under test;
# the programs that drive them keep the project's floating-point flags.
#
#   defaults  the compiler's defaults plus -march=x86-64-v3 (FMA), without
#             the flags of cmake/fp-flags.txt: the sources themselves must
#             keep multiply and add apart. Skipped (exit 77) on a processor
#             without AVX2 and FMA.
#   iso       the ISO C++ path of core/lum_isa.h: LUM_PORTABLE with g++ at
#             -O0 and -O2, and clang++ with the GNU extensions unavailable
#             (-fgnuc-version=0; -U__OPTIMIZE__ because the C library's
#             <string.h>, which the wrapper includes, then declares inline
#             functions with GNU keywords that it leaves undefined).
#
# Usage: same_bits_builds.sh MODE SOURCE_ROOT NATIVE_DIGEST NATIVE_BLOCK_OUTPUTS
#                            NATIVE_MODULE_DIR MODULE_SUFFIX MX_LIBRARY MEX_LIBRARY
set -euo pipefail
mode=${1:?mode: defaults or iso}
root=$(cd "${2:?source root}" && pwd)
native_digest=${3:?native digest program}
native_blocks=${4:?native block program}
native_modules=${5:?native module directory}
suffix=${6:?module suffix}
mx_lib=${7:?array library}
mex_lib=${8:?MEX library}

case "$mode" in
  defaults)
    if ! grep -qw avx2 /proc/cpuinfo || ! grep -qw fma /proc/cpuinfo; then
      echo "same_bits_builds: skipped: this processor has no AVX2 and FMA for -march=x86-64-v3"
      exit 77
    fi
    builds=("g++ -O2 -march=x86-64-v3" "clang++ -O2 -march=x86-64-v3") ;;
  iso)
    builds=("g++ -O0 -DLUM_PORTABLE" "g++ -O2 -DLUM_PORTABLE" "clang++ -O2 -fgnuc-version=0 -U__OPTIMIZE__") ;;
  *) echo "same_bits_builds: unknown mode '$mode' (defaults or iso)" >&2; exit 2 ;;
esac
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || { echo "same_bits_builds: $compiler not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t fp_flags < <(grep '^-' "$root/cmake/fp-flags.txt")
includes=(-I"$root/core" -I"$root/host" -I"$root/host/mexapi" -I"$root/tests/core" -I"$root/tests/support")
libdirs=("$(dirname "$mx_lib")" "$(dirname "$mex_lib")")
links=(-L"${libdirs[0]}" -L"${libdirs[1]}" -Wl,-rpath,"${libdirs[0]}:${libdirs[1]}"
       -l:"$(basename "$mx_lib")" -l:"$(basename "$mex_lib")")

# The digest driver, with the project's flags, once.
driver=("$root/tests/core/digest/svd_digest.cpp" "$root/tests/core/digest/print_stub.cpp")
g++ -std=c++20 -O2 "${fp_flags[@]}" "${includes[@]}" -c "${driver[0]}" -o "$work/svd_digest.o"
g++ -std=c++20 -O2 "${fp_flags[@]}" "${includes[@]}" -c "${driver[1]}" -o "$work/print_stub.o"

# The core's sources, one a line after the comments of its list.
mapfile -t core_sources < <(grep -v '^#' "$root/core/sources.list")

# One build: the core as objects, the digest program, and the modules.
build() {
  local dir=$1
  shift
  local cmd=("$@" -std=c++20 -fPIC "${includes[@]}")
  mkdir -p "$dir/modules"
  local objects=() source
  for source in "${core_sources[@]}"; do
    objects+=("$dir/$(basename "$source" .cpp).o")
    "${cmd[@]}" -c "$root/core/$source" -o "${objects[-1]}"
  done
  g++ "$work/svd_digest.o" "$work/print_stub.o" "${objects[@]}" -o "$dir/svd_digest"
  local name needs
  while read -r name needs; do
    case "$name" in '' | '#'*) continue ;; esac
    local core=()
    [ "$needs" = core ] && core=("${objects[@]}")
    "${cmd[@]}" -shared "$root/blocks/$name/$name.cpp" "${core[@]}" \
      -Wl,--version-script="$root/host/module.map" "${links[@]}" \
      -o "$dir/modules/$name$suffix"
  done <"$root/blocks/blocks.list"
}

pids=()
for i in "${!builds[@]}"; do
  read -r -a cmd <<<"${builds[$i]}"
  build "$work/build$i" "${cmd[@]}" >"$work/build$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "same_bits_builds: build '${builds[$i]}' failed:" >&2
    cat "$work/build$i.log" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1

digest_of() { "$1" 2>/dev/null | grep '^svd digest ' | awk '{print $3}'; }
expected=$(digest_of "$native_digest")
"$native_blocks" "$native_modules" >"$work/native_blocks.txt"
printf '%-44s %s\n' "project build" "$expected"
status=0
for i in "${!builds[@]}"; do
  d=$(digest_of "$work/build$i/svd_digest")
  blocks="block outputs equal"
  if ! "$native_blocks" "$work/build$i/modules" >"$work/blocks$i.txt" 2>"$work/blocks$i.err"; then
    blocks="block program failed: $(head -3 "$work/blocks$i.err" | tr '\n' ' ' || true)"
    status=1
  elif ! diff -q "$work/native_blocks.txt" "$work/blocks$i.txt" >/dev/null; then
    blocks="block outputs DIFFER: $(diff "$work/native_blocks.txt" "$work/blocks$i.txt" | grep -m 2 '^>' | tr '\n' ' ' || true)"
    status=1
  fi
  printf '%-44s %s, %s\n' "${builds[$i]}" "${d:-(none)}" "$blocks"
  [ -n "$expected" ] && [ "$d" = "$expected" ] || status=1
done
if ((status != 0)); then
  echo "same_bits_builds: a $mode build gives other bits than the project's build" >&2
else
  echo "same_bits_builds: every $mode build gives the project's bits"
fi
exit "$status"
