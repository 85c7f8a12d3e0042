#!/usr/bin/env bash
# Builds the core, the array and MEX libraries, the three modules and the
# two printing programs of tests/cross for another target with its cross
# toolchain, runs the programs there under an emulator, and fails unless
# both print exactly what the native programs print: the same digest of
# the core's workspaces, and the same block outputs, bit for bit. On
# Windows it also checks that every module exports mexFunction alone.
#
# Usage: cross_check.sh SOURCE_ROOT TARGET LEVEL NATIVE_DIGEST NATIVE_BLOCK_OUTPUTS
#                       NATIVE_MODULE_DIR WORK_DIR [KNOWN_CAUSE]
#   TARGET       aarch64 (run under qemu-user), win64 or win32 (run under wine)
#   LEVEL        the optimisation flag the target build uses, O0 or O2
#   KNOWN_CAUSE  given when this target is known to give other bits: then a
#                difference is reported with that cause and exit status 77
#                (a skipped test) instead of failing; a build failure or a
#                wrong export still fails.
# Exit status 77 also when the 32-bit wine loader is missing.
set -euo pipefail
root=$(cd "${1:?source root}" && pwd)
target=${2:?target}
level=${3:?level}
native_digest=${4:?native digest program}
native_blocks=${5:?native block program}
native_modules=${6:?native module directory}
work=${7:?work directory}
known=${8:-}

case "$target" in
  aarch64) triple=aarch64-linux-gnu; exe= ;;
  win64) triple=x86_64-w64-mingw32; exe=.exe ;;
  win32) triple=i686-w64-mingw32; exe=.exe ;;
  *) echo "cross_check: unknown target '$target' (aarch64, win64 or win32)" >&2; exit 2 ;;
esac
case "$level" in
  O0 | O2) ;;
  *) echo "cross_check: unknown level '$level' (O0 or O2)" >&2; exit 2 ;;
esac

need() {
  command -v "$1" >/dev/null || { echo "cross_check: $1 not found (scripts/deps.sh installs it)" >&2; exit 1; }
}
need "$triple-g++"
case "$target" in
  aarch64) need qemu-aarch64 ;;
  win*) need wine; need "$triple-objdump" ;;
esac
if [ "$target" = win32 ] && command -v dpkg-query >/dev/null &&
   ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  echo "cross_check: skipped: wine32 is not installed (the i386 architecture could not be added)"
  exit 77
fi

build="$work/$target-$level"
mkdir -p "$build"
log="$build/build.log"
# Flags from the environment are for the native compilers, not these.
if ! { env -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake -S "$root" -B "$build" -G Ninja \
         --toolchain "$root/cmake/toolchains/$triple.cmake" \
         -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_C_FLAGS_RELEASE="-$level" -DCMAKE_CXX_FLAGS_RELEASE="-$level" \
         -DLUM_WERROR=ON &&
       cmake --build "$build" -j 2; } >"$log" 2>&1; then
  echo "cross_check: the $target -$level build failed:" >&2
  cat "$log" >&2
  exit 1
fi

# How a program of the target build runs here, from the build directory.
case "$target" in
  aarch64)
    run() { qemu-aarch64 -L "/usr/$triple" "$@"; } ;;
  win*)
    # One prefix for all wine runs of this work directory; the MinGW
    # runtime DLLs (C++ library, unwinder) are found through WINEPATH.
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    runtime=()
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll; do
      found=$("$triple-g++" -print-file-name="$dll")
      [ "$found" = "$dll" ] || runtime+=("$(dirname "$(readlink -f "$found")")")
    done
    WINEPATH=$(IFS=';'; echo "${runtime[*]}")
    export WINEPATH
    run() { wine "$@"; }
    # Wine makes the prefix on first use; two first uses at once break it,
    # and so does a WINEPATH then (the prefix would lack the system path).
    need flock
    flock "$work/wineprefix.lock" env -u WINEPATH wine cmd /c exit </dev/null >"$build/wine.log" 2>&1 || {
      echo "cross_check: wine does not start with the prefix $WINEPREFIX:" >&2
      cat "$build/wine.log" >&2
      exit 1
    } ;;
esac

status=0     # 1 for a failure other than different bits
different=0  # 1 when the digest or the block outputs differ
cd "$build"

# Every module a DLL with one export, linked to the two library DLLs.
if [ "$target" != aarch64 ]; then
  for module in modules/*; do
    table=$("$triple-objdump" -p "$module")
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
              sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
    if [ "$exports" != "mexFunction " ]; then
      echo "cross_check: $module exports '${exports% }', not mexFunction alone" >&2
      status=1
    fi
    for lib in liblum_mx.dll liblum_mex.dll; do
      grep -q "DLL Name: $lib" <<<"$table" || {
        echo "cross_check: $module does not import from $lib" >&2
        status=1
      }
    done
  done
fi

digest_of() { tr -d '\r' | grep '^svd digest ' | awk '{print $3}'; }
expected=$("$native_digest" 2>/dev/null | digest_of)
got=$(run "bin/svd_digest$exe" 2>digest.err | digest_of || true)
printf 'digest native %s, %s -%s %s\n' "$expected" "$target" "$level" "${got:-(none)}"
if [ -z "$expected" ] || [ -z "$got" ]; then
  echo "cross_check: a digest program printed no digest" >&2
  head -20 digest.err >&2
  status=1
elif [ "$got" != "$expected" ]; then
  echo "cross_check: the $target -$level digest differs from the native one" >&2
  different=1
fi

"$native_blocks" "$native_modules" >native_blocks.txt
# Text written on Windows ends its lines in CR LF.
if ! run "bin/block_outputs$exe" modules 2>blocks.err | tr -d '\r' >target_blocks.txt; then
  echo "cross_check: the $target -$level block program failed:" >&2
  head -20 blocks.err >&2
  status=1
fi
if diff -u native_blocks.txt target_blocks.txt >blocks.diff; then
  echo "block outputs: $(grep -c '^  y' native_blocks.txt) values, all equal"
else
  echo "cross_check: the $target -$level block outputs differ from the native ones" \
       "($(grep -c '^+  y' blocks.diff) lines; all in $build/blocks.diff):" >&2
  grep -m 12 '^[-+][^-+]' blocks.diff >&2
  different=1
fi
if [ -n "$known" ]; then
  if ((different)); then
    echo "cross_check: a known difference on $target -$level: $known"
    ((status != 0)) || status=77
  else
    echo "cross_check: listed as a known difference ($known), but the bits are equal now"
  fi
elif ((different)); then
  status=1
fi
exit "$status"
