#!/usr/bin/env bash
# The Debian package of a build tree, as a user gets it: built with CPack,
# its control fields, lintian --pedantic (nothing but the overrides, each
# with its reason), and, unpacked (dpkg-deb -x; nothing is installed on the
# machine): sfhost finding the unpacked modules by itself, the manual pages
# rendered by man with every subcommand, option and block, their examples
# and the installed examples run by a normal user from a read-only copy,
# Octave's pkg listing and loading lumblocks once registered as Octave's
# Debian package registers it, and the Xcos toolbox's example.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION XCOS BLOCKS
# XCOS is 1 when the build made the Xcos toolbox, which the package must
# then carry; BLOCKS names the blocks of the build, parted by blanks.
set -euo pipefail
build=$1 source=$2 version=$3 xcos=$4 blocks=$5
. "$source/tests/package/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
user_setup "$tmp"
deb=$(make_deb "$build" "$tmp/out" "$version")

# The dependencies are dpkg-shlibdeps' (libc6 at least), not an empty field;
# matplotlib, which only sfhost-plot needs, is recommended; Octave and
# Scilab, which only the Octave files and the toolbox need, suggested.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Depends) == *libc6* ]] || fail "Depends is '$(field Depends)', expected the computed runtime packages"
[[ $(field Depends) != *matplotlib* ]] || fail "Depends is '$(field Depends)': matplotlib belongs in Recommends"
[ "$(field Recommends)" = python3-matplotlib ] || fail "Recommends is '$(field Recommends)', expected python3-matplotlib"
for suggested in octave scilab; do
  [[ ", $(field Suggests), " == *", $suggested, "* ]] || fail "Suggests is '$(field Suggests)', without $suggested"
done

command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
lintian --no-cfg --pedantic --fail-on error,warning,pedantic "$deb" >"$tmp/lintian.txt" 2>&1 ||
  { cat "$tmp/lintian.txt" >&2; fail "lintian --pedantic reports tags (above)"; }
# Each override says why.
awk '/^lumblocks: / && prev !~ /^(#|lumblocks: )/ {print; bad = 1} {prev = $0} END {exit bad}' \
  "$source/cmake/debian/lintian-overrides" || fail "an override of cmake/debian/lintian-overrides has no reason above it"
echo "lintian --pedantic: no tag beyond the overrides"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
export PATH=$root/usr/bin:$PATH
unpacked=$root/usr/bin/sfhost
[ -x "$unpacked" ] || fail "the package has no usr/bin/sfhost"
[ -f "$root/usr/share/doc/lumblocks/copyright" ] || fail "the package has no copyright file"

# Only the unpacked tree may be found: no search path from outside.
unset LUM_MODULE_PATH
"$unpacked" --version | grep -qx "sfhost $version" || fail "sfhost --version does not say $version"
"$unpacked" info >"$tmp/list.txt"
for name in $blocks; do
  grep -Eq "^  $name +$root/usr/lib/lumblocks/$name.mexa64\$" "$tmp/list.txt" ||
    { cat "$tmp/list.txt" >&2; fail "sfhost info does not list $name from the unpacked tree"; }
done
"$unpacked" info lumprod | grep -q "^version: $version\$" || fail "info does not show the module's version $version"

# The manual pages, as man shows them, without a warning of man or groff.
render() {
  local file=$root/usr/share/man/$1
  [ -f "$file" ] || fail "the package has no manual page $1"
  MANWIDTH=80 man --warnings -l "$file" >"$tmp/$(basename "$1").txt" 2>"$tmp/man.err" &&
    [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man -l renders $1 with errors or warnings"; }
  cat "$tmp/$(basename "$1").txt"
}
sfhost_page=$(render man1/sfhost.1.gz)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "SIGNAL FILES" "DIALOG PARAMETERS" \
               "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$sfhost_page" || fail "sfhost(1) has no section $section"
done
# Every subcommand with every option its --help lists.
subcommands=$(sfhost --help | awk '/^Subcommands:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF {print $1}')
[ -n "$subcommands" ] || fail "sfhost --help lists no subcommands"
for sub in $subcommands; do
  grep -qx "   $sub" <<<"$sfhost_page" || fail "sfhost(1) has no section for the subcommand $sub"
  for option in $(sfhost "$sub" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -q -- "$option" <<<"$sfhost_page" || fail "sfhost(1) does not name $option of $sub"
  done
done
grep -q LUM_MODULE_PATH <<<"$sfhost_page" || fail "sfhost(1) does not name LUM_MODULE_PATH"
plot_page=$(render man1/sfhost-plot.1.gz)
for option in $(sfhost-plot --help | grep -oE -- '--[a-z]+' | sort -u); do
  grep -q -- "$option" <<<"$plot_page" || fail "sfhost-plot(1) does not name $option"
done
blocks_page=$(render man7/lumblocks.7.gz)
for name in $blocks; do
  grep -q "^   $name: " <<<"$blocks_page" || fail "lumblocks(7) has no section for $name"
done
grep -q "Dimensions must be greater than zero" <<<"$blocks_page" || fail "lumblocks(7) lacks the blocks' messages"
echo "rendered sfhost(1), sfhost-plot(1) and lumblocks(7): every subcommand, option and block"

# The commands of a page's EXAMPLES, as its source has them between .nf and
# .fi, with the package's /usr read as the unpacked tree's.
examples_of() {
  zcat "$root/usr/share/man/$1" |
    awk '/^\.SH EXAMPLES/ {on = 1; next} /^\.SH/ {on = 0} on && /^\.nf/ {nf = 1; next}
         on && /^\.fi/ {nf = 0} on && nf && !/^\./' |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s|/usr/|$root/usr/|g"
}
ran=0
for page in man1/sfhost.1.gz man1/sfhost-plot.1.gz; do
  work=$(user_folder "work-${page##*/}")
  script=$(examples_of "$page")
  [ "$(grep -c . <<<"$script")" -ge 3 ] || fail "found no examples in ${page##*/}"
  rc=0
  (cd "$work" && as_user bash -euo pipefail -c "$script") >"$tmp/examples.txt" 2>&1 || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 77 ] || { cat "$tmp/examples.txt" >&2; fail "the examples of ${page##*/} failed"; }
  [ "$rc" = 77 ] || [ -s "$work/sv.png" ] || fail "the examples of ${page##*/} drew no sv.png in the current folder"
  [ "$rc" = 77 ] || ran=$((ran + 1))
done
[ "$ran" = 0 ] || echo "ran the examples of sfhost(1) and sfhost-plot(1) as a normal user, in a folder of that user's"

# The installed examples, from a read-only copy, with the current folder
# the user's own: the image lands there and nothing beside the examples.
cp -r "$root/usr/share/doc/lumblocks/examples" "$tmp/readonly"
chmod -R a-w "$tmp/readonly"
listing() { find "$tmp/readonly" -printf "%p %s %T@\n" | sort; }
before=$(listing)
work=$(user_folder work-examples)
rc=0
(cd "$work" && as_user "$tmp/readonly/run.sh") >"$tmp/demo.txt" 2>&1 || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 77 ] || { cat "$tmp/demo.txt" >&2; fail "the installed examples failed from a read-only copy"; }
if [ "$rc" = 0 ]; then
  grep -Pzq 'Z \(2x2\) =\n +58 +64\n +139 +154\n' "$tmp/demo.txt" ||
    { cat "$tmp/demo.txt" >&2; fail "the examples did not print the product"; }
  [ -s "$work/singular_values.png" ] || fail "the examples wrote no singular_values.png into the current folder"
  [ "$(listing)" = "$before" ] || fail "the examples wrote beside themselves"
  echo "ran the installed examples from a read-only copy into the current folder"
fi

# Octave: registered as its Debian package's trigger registers every
# package of /usr/share/octave/packages, pkg lists and loads lumblocks;
# then the tests of every function of the package.
if command -v octave-cli >/dev/null && [ -d "$root/usr/share/octave/packages" ]; then
  octave_register "$root" >"$tmp/octave.txt" 2>&1 || { cat "$tmp/octave.txt" >&2; fail "pkg rebuild failed"; }
  # The function files, and the compiled functions' tests (NAME.cc-tst).
  functions=$(ls "$root"/usr/share/octave/packages/lumblocks-*/*.m "$root"/usr/lib/*/octave/packages/lumblocks-*/*/*.m \
                 "$root"/usr/lib/*/octave/packages/lumblocks-*/*/*.cc-tst |
              sed -E "s#.*/(.*)\.(m|cc-tst)\$#'\1'#" | paste -sd, -)
  octave_eval "pkg list; pkg load lumblocks; pkg describe lumblocks;
    for f = {$functions}, [n, m] = test (f{1}, 'quiet', stdout); if (m == 0 || n != m), error ('%s: %d of %d tests passed', f{1}, n, m); end, end" \
    >"$tmp/octave.txt" 2>&1 || { cat "$tmp/octave.txt" >&2; fail "pkg load lumblocks or the tests of its functions failed"; }
  grep -Eq "^ +lumblocks +\| +$version +\| .*/usr/share/octave/packages/lumblocks-$version\$" "$tmp/octave.txt" ||
    { cat "$tmp/octave.txt" >&2; fail "pkg list does not show lumblocks $version"; }
  echo "pkg list shows lumblocks $version; pkg load lumblocks; its functions passed their tests"
fi

# The Xcos toolbox, when the package has it: its example diagram, with the
# unpacked modules, as the normal user.
toolbox=$root/usr/lib/lumblocks/xcos
if [ "$xcos" = 1 ] && [ ! -f "$toolbox/loader.sce" ]; then
  fail "the build made the Xcos toolbox, but the package has no usr/lib/lumblocks/xcos/loader.sce"
fi
if [ "$xcos" = 1 ] && command -v scilab-cli >/dev/null; then
  as_user timeout 120 scilab-cli -nwni -quit -e \
    "exec('$toolbox/loader.sce', -1); exec('$toolbox/examples/least_squares.sce', -1)" \
    >"$tmp/xcos.txt" 2>&1 || true
  grep -q "^t =  9.0  x = \[.*\]  singular values of A: " "$tmp/xcos.txt" ||
    { cat "$tmp/xcos.txt" >&2; fail "the unpacked Xcos toolbox did not run its example"; }
  echo "the unpacked Xcos toolbox ran its example"
fi
