#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, checks it with
# lintian (no warning), unpacks it (dpkg-deb -x, nothing is installed on the
# machine), renders its manual pages, and runs the README's sfhost examples
# from the unpacked documentation folder and the demonstration with the
# unpacked sfhost, which must find the unpacked modules by itself and give
# the same output as the build's own sfhost; and the unpacked Octave files'
# tests in Octave.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION XCOS BLOCKS
# XCOS is 1 when the build made the Xcos toolbox, which the package must
# then carry; BLOCKS names the blocks of the build, parted by blanks.
set -euo pipefail
build=$1 source=$2 version=$3 xcos=$4 blocks=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$tmp/out/lumblocks_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); CPack wrote: $(ls "$tmp/out")"

# The dependencies are dpkg-shlibdeps' (libc6 at least), not an empty field;
# matplotlib, which only sfhost-plot needs, is recommended.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends is '$depends', expected the computed runtime packages"
[[ $depends != *matplotlib* ]] || fail "Depends is '$depends': matplotlib belongs in Recommends"
[ "$(dpkg-deb -f "$deb" Recommends)" = python3-matplotlib ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', expected python3-matplotlib"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
lintian --no-cfg --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>&1 ||
  { cat "$tmp/lintian.txt" >&2; fail "lintian reports errors or warnings (above)"; }

root=$tmp/root
dpkg-deb -x "$deb" "$root"
unpacked=$root/usr/bin/sfhost
[ -x "$unpacked" ] || fail "the package has no usr/bin/sfhost"
[ -f "$root/usr/share/doc/lumblocks/copyright" ] || fail "the package has no copyright file"

# Only the unpacked tree may be found: no search path from outside.
unset LUM_MODULE_PATH
"$unpacked" --version | grep -qx "sfhost $version" || fail "sfhost --version does not say $version"
"$unpacked" info lumprod >"$tmp/info.txt"
grep -q "found: $root/usr/lib/lumblocks/lumprod.mexa64" "$tmp/info.txt" ||
  { cat "$tmp/info.txt" >&2; fail "the unpacked sfhost did not find its own lumprod"; }
grep -q "^version: $version\$" "$tmp/info.txt" ||
  { cat "$tmp/info.txt" >&2; fail "info does not show the module's version $version"; }

# Without a name, info lists every block the search path offers.
"$unpacked" info >"$tmp/list.txt"
for name in $blocks; do
  grep -Eq "^  $name +$root/usr/lib/lumblocks/$name.mexa64\$" "$tmp/list.txt" ||
    { cat "$tmp/list.txt" >&2; fail "sfhost info does not list $name"; }
done

# The manual pages, as man shows them.
for page in sfhost sfhost-plot; do
  file=$root/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "the package has no manual page $page.1.gz"
  MANWIDTH=80 man -l "$file" >"$tmp/$page.txt" 2>"$tmp/man.err" ||
    { cat "$tmp/man.err" >&2; fail "man -l cannot render $page.1.gz"; }
  grep -q "^NAME" "$tmp/$page.txt" && grep -q -- "--output" "$tmp/$page.txt" ||
    { cat "$tmp/$page.txt" >&2; fail "the manual page of $page lacks its name or options"; }
done
grep -q "^EXAMPLES" "$tmp/sfhost.txt" && grep -q "LUM_MODULE_PATH" "$tmp/sfhost.txt" ||
  { cat "$tmp/sfhost.txt" >&2; fail "the manual page of sfhost lacks its examples or environment"; }
echo "rendered the manual pages sfhost(1) and sfhost-plot(1)"

# The README's examples of running blocks, as it lists them, from the
# package's documentation folder, which holds examples/.
examples=$(awk '/^Examples:/ {on = 1; next} on && /^```sh/ {block = 1; next}
                block && /^```/ {exit} block && /^sfhost / {print}' "$source/README.md")
[ -n "$examples" ] || fail "no examples found in README.md"
cd "$root/usr/share/doc/lumblocks"
[ -f examples/product.csv ] || fail "the package has no examples in usr/share/doc/lumblocks/examples"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  cmd=${line%%#*}
  eval "set -- ${cmd#sfhost }"
  "$unpacked" "$@" >"$tmp/unpacked.txt" 2>&1 || { cat "$tmp/unpacked.txt" >&2; fail "failed: $line"; }
  if [ "$1" != info ]; then
    "$build/bin/sfhost" "$@" >"$tmp/built.txt" 2>&1
    cmp -s "$tmp/built.txt" "$tmp/unpacked.txt" ||
      { diff "$tmp/built.txt" "$tmp/unpacked.txt" >&2; fail "output differs from the build's: $line"; }
  fi
done <<<"$examples"
echo "ran $n README examples with the unpacked sfhost, from its documentation folder"

# The manual pages' examples, as shown, from the same folder.
PATH=$root/usr/bin:$PATH
n=0
for page in sfhost sfhost-plot; do
  while IFS= read -r line; do
    n=$((n + 1))
    eval "$line" >"$tmp/man-example.txt" 2>&1 ||
      { cat "$tmp/man-example.txt" >&2; fail "$page(1) example failed: $line"; }
  done < <(awk '/^EXAMPLES/ {on = 1; next} /^[A-Z]/ {on = 0} on && /^ +sfhost/ {sub(/^ +/, ""); print}' "$tmp/$page.txt")
done
[ "$n" -ge 6 ] || fail "found only $n examples in the manual pages"
echo "ran $n examples of the manual pages"

# The demonstration, the unpacked copy driven by the unpacked tree.
examples/run.sh "$root/usr" >"$tmp/demo.txt" 2>&1 ||
  { cat "$tmp/demo.txt" >&2; fail "examples/run.sh failed with the unpacked tree"; }
grep -Pzq 'Z \(2x2\) =\n +58 +64\n +139 +154\n' "$tmp/demo.txt" ||
  { cat "$tmp/demo.txt" >&2; fail "the demonstration did not print the product"; }
echo "the demonstration ran with the unpacked tree"

# The Octave files, where Octave finds them (its site folder), and their
# tests with the unpacked modules.
octave=$(find "$root/usr/lib" -path '*/octave/site/*' -name lumblocks_run.m -printf '%h\n')
if [ -n "$octave" ] && command -v mkoctfile >/dev/null; then
  [ "${octave#"$root"}" = "$(mkoctfile -p LOCALAPIOCTFILEDIR)/lumblocks" ] ||
    fail "the Octave files are in ${octave#"$root"}, not in a folder of Octave's own path"
fi
if [ -n "$octave" ] && command -v octave-cli >/dev/null; then
  # The function files, and the compiled functions' tests (NAME.cc-tst).
  functions=$(cd "$octave" && ls ./*.m ./*.cc-tst | sed -E "s#^\./(.*)\.(m|cc-tst)\$#'\1'#" | paste -sd, -)
  timeout 120 octave-cli --no-gui --norc --no-history --quiet --eval \
    "addpath ('$octave'); for f = {$functions}, [n, m] = test (f{1}, 'quiet', stdout); if (m == 0 || n != m), error ('%s: %d of %d tests passed', f{1}, n, m); end, end" \
    >"$tmp/octave.txt" 2>&1 || { cat "$tmp/octave.txt" >&2; fail "the unpacked Octave files fail their tests"; }
  echo "the unpacked Octave files passed their tests"
fi

# The Xcos toolbox, when the package has it: its example diagram, with the
# unpacked modules.
toolbox=$root/usr/lib/lumblocks/xcos
if [ "$xcos" = 1 ] && [ ! -f "$toolbox/loader.sce" ]; then
  fail "the build made the Xcos toolbox, but the package has no usr/lib/lumblocks/xcos/loader.sce"
fi
if [ "$xcos" = 1 ] && command -v scilab-cli >/dev/null; then
  scilab-cli -nwni -quit -e "exec('$toolbox/loader.sce', -1); exec('$toolbox/examples/least_squares.sce', -1)" \
    >"$tmp/xcos.txt" 2>&1 || true
  grep -q "^t =  9.0  x = \[.*\]  singular values of A: " "$tmp/xcos.txt" ||
    { cat "$tmp/xcos.txt" >&2; fail "the unpacked Xcos toolbox did not run its example"; }
  echo "the unpacked Xcos toolbox ran its example"
fi
