#!/usr/bin/env bash
# The Xcos toolbox built from the tree by a user in whose Scilab home ATOMS
# loads lumblocks at every start: the Scilab the build runs (the macros'
# library, the help pages) must start without it, or it stops with
# "Redefining permanent variable.". Only the toolbox's target is built, and
# in its quickest form (unoptimised, the ISO C++ path): what is tested is
# the build's Scilab, not the modules' code.
#   build_autoloaded.sh SOURCE_DIR HOME WORK_DIR
set -euo pipefail
source=$1 home=$(realpath "$2") work=$3
fail() { echo "build_autoloaded: $*" >&2; exit 1; }
[ -n "$(find "$home" -path '*atoms*/lumblocks/*' -name loader.sce -print -quit 2>/dev/null)" ] ||
  fail "no lumblocks installed by ATOMS in $home (xcos.atoms installs it)"
rm -rf "$work"
export HOME=$home
cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUM_PORTABLE=ON \
  -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_OCTAVE=OFF -DLUM_BUILD_XCOS=ON >"$work.configure.log" 2>&1 ||
  { cat "$work.configure.log" >&2; fail "the configuration failed"; }
cmake --build "$work" --parallel 2 --target lum_xcos_toolbox >"$work.build.log" 2>&1 ||
  { tail -40 "$work.build.log" >&2; fail "the build failed"; }
toolbox=$work/xcos/lumblocks
[ -s "$toolbox/macros/lib" ] || fail "the build made no macro library ($toolbox/macros/lib)"
if grep -q "no help pages" "$work.configure.log"; then
  echo "ok   (no help pages: scilab or xvfb-run is missing)"
else
  [ -s "$toolbox/jar/scilab_en_US_help.jar" ] || fail "the build made no help pages"
fi
echo "ok   the toolbox builds while ATOMS loads lumblocks in the user's Scilab"
rm -rf "$work" "$work.configure.log" "$work.build.log"
