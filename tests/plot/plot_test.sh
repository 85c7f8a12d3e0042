#!/usr/bin/env bash
# sfhost-plot on known files: images of the requested size, one panel per
# port drawn and one line per element; bad files refused with the signal
# reader's message (the one sfhost gives for the same file) and exit 2.
#   plot_test.sh BUILD_DIR
set -uo pipefail
build=$1
plot=$build/bin/sfhost-plot
sfhost=$build/bin/sfhost
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

printf 'time,X,Y\n0,1 2 3,4\n0.5,2 3 1,5\n1,3 1 2,4.5\n' >"$tmp/known.csv"

# png_size FILE: "WIDTHxHEIGHT" from the PNG header, "" when no PNG.
png_size() {
  "$py" - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(24)
if d[:8] == b"\x89PNG\r\n\x1a\n" and d[12:16] == b"IHDR":
    print("%dx%d" % struct.unpack(">II", d[16:24]))
PY
}
# svg_facts FILE: "WIDTHxHEIGHT PANELS LINES" of a well-formed SVG, the size
# in CSS pixels (the file gives points, 0.75 to the pixel).
svg_facts() {
  "$py" - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag.endswith("svg")
px = lambda a: round(float(root.get(a).removesuffix("pt")) / 0.75)
ids = [g.get("id", "") for g in root.iter()]
panels = sum(1 for i in ids if i.startswith("axes_"))
lines = sorted(i for i in ids if i.startswith("signal "))
print("%dx%d %d %s" % (px("width"), px("height"), panels, ",".join(l[7:].replace(" ", ":") for l in lines)))
PY
}

# ---- images: arguments | what the image must show
# PNG: its size; SVG: size, panels, and port:element of every line.
while IFS='|' read -r out args want; do
  [ -n "$out" ] || continue
  # shellcheck disable=SC2086
  if ! "$plot" "$tmp/known.csv" --output "$tmp/$out" $args 2>"$tmp/err"; then
    fail "sfhost-plot $args: $(cat "$tmp/err")"
    continue
  fi
  case $out in
    *.png) got=$(png_size "$tmp/$out") ;;
    *.svg) got=$(svg_facts "$tmp/$out" 2>&1) ;;
  esac
  [ "$got" = "$want" ] || fail "--output $out $args: got '$got', expected '$want'"
done <<'CASES'
a.png|--size 640x320|640x320
b.png||800x600
c.svg|--size 500x400|500x400 2 0:0,0:1,0:2,1:0
d.svg|--size 300x200 --columns Y|300x200 1 1:0
e.svg|--columns Y,X --elements 0|800x600 2 0:0,1:0
f.svg|--elements 2 --columns X|800x600 1 0:2
CASES

# ---- bad files: contents | the reader's message (after FILE:)
# Each is also run through sfhost (lumprod [1 1 1]: ports of width 1 and 1)
# when marked "same", to hold the two to one wording.
while IFS='|' read -r same contents want; do
  [ -n "$contents" ] || continue
  printf "$contents" >"$tmp/bad.csv"
  "$plot" "$tmp/bad.csv" --output "$tmp/bad.png" 2>"$tmp/err"
  rc=$?
  got=$(cat "$tmp/err")
  [ "$rc" -eq 2 ] || fail "bad file '$contents': exit $rc, expected 2"
  [ "$got" = "sfhost-plot: $tmp/bad.csv:$want" ] || fail "bad file '$contents': '$got', expected '$want'"
  [ ! -e "$tmp/bad.png" ] || fail "bad file '$contents': an image was written"
  if [ "$same" = same ]; then
    theirs=$("$sfhost" run lumprod '[1 1 1]' --input "$tmp/bad.csv" 2>&1 >/dev/null)
    [ "${theirs#sfhost: }" = "${got#sfhost-plot: }" ] ||
      fail "bad file '$contents': sfhost says '$theirs', sfhost-plot '$got'"
  fi
done <<'CASES'
same|time,X,Y\n0,1,abc\n|2:5: 'abc' is not a number
same|time,X,Y\n1,1,2\n0,1,2\n|3:1: time going backwards: 0 after 1
same|time,X,Y\n0,1,2\0\n|2:6: NUL byte; a signal file is text
same|time,X,Y\n0,1,\x80\n|2:5: invalid UTF-8 byte 0x80; a signal file is UTF-8 text
same|time,X,Y\n0,1\n|2:4: the row has 2 column(s), the header 3
same|t,X,Y\n|1:1: the header must start with the column 'time', not 't'
same|time,X,Y\n0 1,1,2\n|2:1: the time cell holds 2 value(s); expected one
same|\n\n|1:1: the file is empty; expected a header row starting with 'time'
-|time,X\n0,1 2\n1,1 2 3\n|3:3: column 'X' holds 3 value(s); the rows before hold 2
CASES

# A line without end is refused at the limit, not read into memory whole.
head -c 16777217 /dev/zero | tr '\0' 1 | "$plot" - --output "$tmp/long.png" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] && grep -qx "sfhost-plot: -:1:1: line longer than 16777216 bytes" "$tmp/err" ||
  fail "endless line: exit $rc, '$(cat "$tmp/err")'"

# ---- bad usage: exit 2 and a message naming what was wrong
while IFS='|' read -r args want; do
  [ -n "$args" ] || continue
  # shellcheck disable=SC2086
  "$plot" $args 2>"$tmp/err" >/dev/null
  rc=$?
  [ "$rc" -eq 2 ] || fail "sfhost-plot $args: exit $rc, expected 2"
  grep -qF -- "$want" "$tmp/err" || fail "sfhost-plot $args: '$(cat "$tmp/err")' lacks '$want'"
done <<CASES
$tmp/known.csv --output $tmp/x.png --columns Z|no column 'Z'
$tmp/known.csv --output $tmp/x.png --elements 3|--elements 3: column 'X' has 3 element(s)
$tmp/known.csv --output $tmp/x.png --elements 1,a|--elements takes element numbers
$tmp/known.csv --output $tmp/x.jpg|must be a .svg or a .png file
$tmp/known.csv --output $tmp/x.png --size 10x10|--size takes WIDTHxHEIGHT
$tmp/missing.csv --output $tmp/x.png|cannot read '$tmp/missing.csv'
$tmp/known.csv|--output
CASES

# sfhost plot runs sfhost-plot on the same words: its image, its messages
# and its exit code.
"$sfhost" plot "$tmp/known.csv" --size 320x200 --output "$tmp/via.png" 2>"$tmp/err" ||
  fail "sfhost plot: $(cat "$tmp/err")"
[ "$(png_size "$tmp/via.png")" = 320x200 ] || fail "sfhost plot: no 320x200 image"
printf 'time,X\n0,abc\n' >"$tmp/bad.csv"
"$sfhost" plot "$tmp/bad.csv" --output "$tmp/via.png" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] && [ "$(cat "$tmp/err")" = "sfhost-plot: $tmp/bad.csv:2:3: 'abc' is not a number" ] ||
  fail "sfhost plot of a bad file: exit $rc, '$(cat "$tmp/err")'"

# An image that cannot be written: exit 1.
"$plot" "$tmp/known.csv" --output "$tmp/no/such/dir/x.png" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 1 ] || fail "unwritable output: exit $rc, expected 1 ($(cat "$tmp/err"))"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every plot check passed"
