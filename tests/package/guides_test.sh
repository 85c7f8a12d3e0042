#!/usr/bin/env bash
# The commands of the README and of every guide, as the Debian package
# installs them (/usr/share/doc/lumblocks/*.md), run as a user would run
# them: as a normal user, each guide in a fresh folder of that user's that
# holds a copy of the package's examples/, with the package unpacked
# (dpkg-deb -x) and registered with Octave as installing it would. Every
# block of sh, octave and scilab code is run in order, each block of a
# guide in the same folder; a block marked <!-- not run: REASON --> is
# listed with its reason (guide_blocks.py). The package's paths
# (/usr/share/doc/lumblocks, /usr/lib/lumblocks, /usr/share/lumblocks) are
# read as the unpacked tree's.
#   guides_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
. "$source/tests/package/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
user_setup "$tmp"
deb=$(make_deb "$build" "$tmp/out" "$version")
root=$tmp/root
dpkg-deb -x "$deb" "$root"
export PATH=$root/usr/bin:$PATH
unset LUM_MODULE_PATH
doc=$root/usr/share/doc/lumblocks

# Every guide of docs/ is installed beside the README, with the block
# reference the build made.
for guide in "$source"/docs/*.md; do
  [ -f "$doc/docs/${guide##*/}" ] || fail "the package lacks the guide ${guide##*/} in /usr/share/doc/lumblocks/docs"
done
[ -f "$doc/docs/blocks.md" ] || fail "the package lacks the block reference docs/blocks.md"
guides=("$doc/README.md" "$doc"/docs/*.md)

python3 "$source/tests/package/guide_blocks.py" "$tmp/blocks" "${guides[@]}" ||
  fail "the guides cannot be read (above)"
[ -s "$tmp/blocks/blocks.txt" ] || fail "found no commands in the guides"
if command -v octave-cli >/dev/null && [ -d "$root/usr/share/octave/packages" ]; then
  octave_register "$root" >"$tmp/octave.txt" 2>&1 || { cat "$tmp/octave.txt" >&2; fail "pkg rebuild failed"; }
fi

ran=0 skipped=0 folder=""
while read -r n language where; do
  guide=${where%%:*}
  if [ "$folder" != "$tmp/work-$guide" ]; then
    folder=$(user_folder "work-$guide")
    cp -r "$doc/examples" "$folder/examples"
    chmod -R a+rwX "$folder/examples"
  fi
  code=$tmp/blocks/$n.$language
  sed -i -e "s|/usr/share/doc/lumblocks|$doc|g" -e "s|/usr/lib/lumblocks|$root/usr/lib/lumblocks|g" \
    -e "s|/usr/share/lumblocks|$root/usr/share/lumblocks|g" "$code"
  rc=0
  case $language in
    sh) (cd "$folder" && as_user timeout 120 bash -euo pipefail "$code") >"$tmp/out.txt" 2>&1 || rc=$? ;;
    octave)
      if ! command -v octave-cli >/dev/null; then rc=77; else
        octave_eval "cd ('$folder'); source ('$code');" >"$tmp/out.txt" 2>&1 || rc=$?
      fi ;;
    scilab)
      if ! command -v scilab-cli >/dev/null; then rc=77; else
        # Scilab's exit status does not tell an error: the script says it ended.
        (cd "$folder" && as_user timeout 120 scilab-cli -nwni -quit -e \
          "exec('$code', -1); mprintf('guides_test: done\n')") >"$tmp/out.txt" 2>&1 || rc=$?
        [ "$rc" != 0 ] || grep -qx "guides_test: done" "$tmp/out.txt" || rc=1
      fi ;;
  esac
  if [ "$rc" = 77 ]; then
    skipped=$((skipped + 1))
    continue
  fi
  [ "$rc" = 0 ] || { cat "$code" "$tmp/out.txt" >&2; fail "$where: this $language block failed (exit status $rc; its code and output above)"; }
  ran=$((ran + 1))
done <"$tmp/blocks/blocks.txt"

echo "ran $ran blocks of commands of the README and $((${#guides[@]} - 1)) guides as a normal user"
[ "$skipped" = 0 ] || echo "skipped $skipped blocks for want of their tool or of a normal user"
if [ -s "$tmp/blocks/skipped.txt" ]; then
  echo "not run (each guide says why; run by hand):"
  sed 's/^/  /' "$tmp/blocks/skipped.txt"
fi
