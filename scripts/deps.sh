#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the tests, the
# benchmarks, the Octave build, the packaging and the cross checks need
# and that is not installed yet. Prints one line saying what it installs;
# the package manager's output goes to build/deps.log, and is printed in
# full only when the installation fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  liblapack-dev libopenblas-dev libeigen3-dev
  octave liboctave-dev
  python3-matplotlib dpkg-dev file lintian
  g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
  # the Xcos tests only: the interpreter, its simulator libraries, its headers
  scilab-cli scilab-full-bin scilab-include
  # the Xcos help pages and GUI test: Scilab's GUI and its help under a
  # virtual display, the windows placed and the screenshots taken
  scilab scilab-doc xvfb xauth xdotool imagemagick
)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The 32-bit Windows checks run under wine32, which needs the i386
# architecture; where that cannot be added those checks are skipped.
want_wine32=false
installed wine32:i386 || want_wine32=true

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
