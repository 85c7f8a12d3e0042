#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the tests, the
# benchmarks and the Octave build need and that is not installed yet.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  liblapack-dev libopenblas-dev libeigen3-dev
  octave liboctave-dev
  g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "scripts/deps.sh: these packages are missing and installing them needs root (or sudo): ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The 32-bit Windows checks run under wine32, which needs the i386
# architecture. Where that cannot be added the checks are skipped, and
# this says so.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: wine32:i386 (adds the i386 architecture)"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! { "${sudo_cmd[@]}" dpkg --add-architecture i386 &&
         "${sudo_cmd[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends wine32:i386; }; then
    echo "scripts/deps.sh: wine32 could not be installed; the 32-bit Windows checks (cross_win32_*) will be skipped" >&2
  fi
fi
