#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are not installed yet:
#   deps.sh demo   what scripts/demo.sh needs: the build of the blocks and
#                  sfhost, and the plot
#   deps.sh test   (the default) those and everything the tests, the
#                  benchmarks, the Octave build, the packaging and the cross
#                  checks need
# Prints one line saying what it installs; the package manager's output
# goes to build/deps.log, and is printed in full only when the
# installation fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo_packages=(
  cmake ninja-build g++ python3 libcli11-dev python3-matplotlib
)
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  liblapack-dev libopenblas-dev libeigen3-dev
  octave liboctave-dev
  dpkg-dev file lintian help2man man-db
  # setfacl, for the test that replacing a file keeps its access list
  acl
  g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
  # the core's 512-bit path checked on a processor without AVX-512 (valgrind's)
  valgrind
  # the Xcos tests only: the interpreter, its simulator libraries, its headers
  scilab-cli scilab-full-bin scilab-include
  # the Xcos help pages and GUI test: Scilab's GUI and its help under a
  # virtual display, the windows placed and the screenshots taken
  scilab scilab-doc xvfb xauth xdotool imagemagick
)
set_name=${1:-test}
case $set_name in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "scripts/deps.sh: unknown set '$set_name' (demo or test)" >&2; exit 2 ;;
esac
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The 32-bit Windows checks run under wine32, which needs the i386
# architecture; where that cannot be added those checks are skipped.
want_wine32=false
[ "$set_name" = test ] && ! installed wine32:i386 && want_wine32=true

if ((${#missing[@]} == 0)) && ! $want_wine32; then
  echo "scripts/deps.sh: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "scripts/deps.sh: installing ${missing[*]} needs root (or sudo)" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
mkdir -p "$root/build"
log=$root/build/deps.log
shown=("${missing[@]}")
$want_wine32 && shown+=("wine32:i386")
echo "scripts/deps.sh: installing ${shown[*]} (log: build/deps.log)"
: >"$log"
apt() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" "$@" >>"$log" 2>&1; }
if ((${#missing[@]})); then
  if ! { apt apt-get update && apt apt-get install -y --no-install-recommends "${missing[@]}"; }; then
    cat "$log" >&2
    echo "scripts/deps.sh: apt-get failed (its output above, also in build/deps.log)" >&2
    exit 1
  fi
fi
if $want_wine32; then
  if ! { apt dpkg --add-architecture i386 && apt apt-get update &&
         apt apt-get install -y --no-install-recommends wine32:i386; }; then
    echo "scripts/deps.sh: wine32 could not be installed (see build/deps.log); the 32-bit Windows checks (cross_win32_*) will be skipped" >&2
  fi
fi
