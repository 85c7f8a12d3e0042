#!/usr/bin/env bash
# sfhost-plot on known files: images of the requested size, one panel per
# port drawn and one line per element; bad files refused with the signal
# reader's message (the one sfhost gives for the same file) and exit 2.
#   plot_test.sh BUILD_DIR
set -uo pipefail
build=$1
plot=${SFHOST_PLOT:-$build/bin/sfhost-plot}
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

# ---- matrices: a column NAME[RxC] (as sfhost run names a port) is drawn
# by (row, column) from 1, a NAME[RxC diagonal] by its diagonal unless
# --elements says otherwise, and --columns takes NAME for either; a shape
# its elements do not fill is part of a plain name. Arguments | panels and
# lines | the legends, which the SVG carries as comments.
printf 'time,U[2x2],S[2x2 diagonal],X[3x3]\n0,1 2 3 4,5 0 0 6,1 2\n1,4 3 2 1,6 0 0 5,3 4\n' >"$tmp/shaped.csv"
while IFS='|' read -r args want legends; do
  # shellcheck disable=SC2086
  if ! "$plot" "$tmp/shaped.csv" --output "$tmp/shaped.svg" $args 2>"$tmp/err"; then
    fail "matrices $args: $(cat "$tmp/err")"
    continue
  fi
  got=$(svg_facts "$tmp/shaped.svg" 2>&1)
  [ "$got" = "$want" ] || fail "matrices $args: got '$got', expected '$want'"
  for legend in $legends; do
    grep -qF -- "<!-- $legend -->" "$tmp/shaped.svg" || fail "matrices $args: no legend $legend"
  done
done <<'CASES'
|800x600 3 0:0,0:1,0:2,0:3,1:0,1:3,2:0,2:1|U(1,1) U(2,1) U(1,2) U(2,2) S(1,1) S(2,2) X[3x3][0] X[3x3][1]
--columns S|800x600 1 1:0,1:3|S(1,1) S(2,2)
--columns S,U --elements 1|800x600 2 0:1,1:1|S(2,1) U(2,1)
CASES
printf 'time,A[1x1],A[1x2]\n0,1,1 2\n' >"$tmp/twice.csv"
"$plot" "$tmp/twice.csv" --output "$tmp/twice.png" --columns A 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] && grep -qF "more than one column 'A'" "$tmp/err" ||
  fail "--columns A of A[1x1] and A[1x2]: exit $rc, '$(cat "$tmp/err")'"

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
same|time,X,Y\n-+308,1,2\n|2:1: '-+308' is not a number
same|time,X,Y\n0,\xc3\0,1\n|2:3: invalid UTF-8 byte 0xC3; a signal file is UTF-8 text
same|time,"X,Y\n0,\0\n|1:6: unterminated quoted cell: no closing '"'
same|time,X,Y\n-1e8,1,2\n-1e308,1,2\n|3:1: time going backwards: -1e+308 after -1e+08
same|time,X,Y\n12345678901234567890,1,2\n0.001,1,2\n|3:1: time going backwards: 0.001 after 12345678901234567168
same|"""X",Y,Z\n|1:2: the header must start with the column 'time', not '""X'
same|time,X,Y\n0,"1""2",3\n|2:4: '1""2' is not a number
same|time,X,Y\n0,0xInf,-0xNaN\n|2:3: '0xInf' is not a number
same|time,X,Y\n0,"1" x,3\n|2:7: text after the closing quote of a cell
-|time,X,Y\n0,1,x\r\r\n|2:6: a carriage return in a cell that is not quoted
-|time,X,Y\n0,"1" ,2\n|2:6: blanks between the closing quote of a cell and the comma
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
"$sfhost" plot --help >"$tmp/help" 2>&1 && head -1 "$tmp/help" | grep -q '^Usage: sfhost plot FILE.csv' ||
  fail "sfhost plot --help: $(head -1 "$tmp/help")"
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

# ---- names round-trip: every name --output-names accepts is written by
# sfhost, read by sfhost-plot and found again by --columns (given in the
# same CSV quoting). lumfactor [1 1] has three ports; the name is the
# middle one, so the line drawn must be port 1's.
q() { local s=${1//\"/\"\"}; printf '"%s"' "$s"; }
long=$(printf 'n%.0s' $(seq 5000))
while IFS= read -r -d '' name; do
  "$sfhost" run lumfactor '[1 1]' --const 0=3 --steps 2 --output-names "u,$(q "$name"),v" \
    --output "$tmp/names.csv" 2>"$tmp/err" || { fail "sfhost --output-names $(q "$name"): $(cat "$tmp/err")"; continue; }
  "$plot" "$tmp/names.csv" --output "$tmp/names.svg" --columns "$(q "$name")" 2>"$tmp/err" ||
    { fail "--columns $(q "$name"): $(cat "$tmp/err")"; continue; }
  got=$(svg_facts "$tmp/names.svg" 2>&1)
  [ "$got" = "800x600 1 1:0" ] || fail "--columns $(q "$name"): got '$got'"
done < <(printf '%s\0' 'a,b' 'a"b' '"quoted"' ' padded ' $'tab\there' $'cr\rhere' '$\frac{1}{2}$' '$' \
  '\' 'é ü 中 🙂' '' 'x,"y",z' $'\x01\x7f' "$long")

# ---- files sfhost reads or writes, and odd values: each draws, silently
while IFS='|' read -r contents args want; do
  [ -n "$contents" ] || continue
  printf "$contents" >"$tmp/odd.csv"
  # shellcheck disable=SC2086
  if ! "$plot" "$tmp/odd.csv" --output "$tmp/odd.svg" $args 2>"$tmp/err" || [ -s "$tmp/err" ]; then
    fail "'$contents' $args: $(head -3 "$tmp/err")"
    continue
  fi
  got=$(svg_facts "$tmp/odd.svg" 2>&1)
  [ "$got" = "$want" ] || fail "'$contents' $args: got '$got', expected '$want'"
done <<'CASES'
time,X\n0,"1 2,3"\n1,"3,4 5"\n||800x600 1 0:0,0:1,0:2
time,"X, 1","Y"""\n0,"1 2","5, 6"\n||800x600 2 0:0,0:1,1:0,1:1
time,$\\frac$\n0,1\n1,2\n|--title $\\frac{a}{b}$_^|800x600 1 0:0
time,X\n0,1e308 -1e308\n1,-1.7976931348623157e308 1.7976931348623157e308\n||800x600 1 0:0,0:1
time,X\n0,1\n1.7e308,2\n1.7976931348623157e308,3\n||800x600 1 0:0
time,X\n-1.7e308,5e-324\n1.7e308,-5e-324\n||800x600 1 0:0
time,X\n0,Inf -Inf NaN 1\n1,NaN 0x1p-1074 -0 2\n||800x600 1 0:0,0:1,0:2,0:3
time,X\n5,1\n5,2\n5,3\n||800x600 1 0:0
CASES

# What sfhost writes for a quoted name reads back in sfhost-plot, quoted
# cells and all: the product of the quoted file of the sfhost tests.
printf 'time,"X, 1","Y"""\n0,"1 2,3 4","5, 6"\n' >"$tmp/quoted.csv"
"$sfhost" run lumprod '[2 2 1]' --input "$tmp/quoted.csv" --output-names '"a,""b"""' --output "$tmp/product.csv" &&
  "$plot" "$tmp/product.csv" --output "$tmp/product.svg" --columns '"a,""b"""' 2>"$tmp/err" ||
  fail "a product with a quoted name: $(cat "$tmp/err")"

# ---- odd descriptors and write errors: one line and the exit code
odd() {  # LABEL EXPECTED-EXIT EXPECTED-STDERR COMMAND...
  local label=$1 code=$2 want=$3
  shift 3
  "$@" 2>"$tmp/err"
  local rc=$?
  [ "$rc" -eq "$code" ] && [ "$(cat "$tmp/err")" = "$want" ] ||
    fail "$label: exit $rc, '$(head -3 "$tmp/err")'; expected $code, '$want'"
}
odd "--help into /dev/full" 1 "sfhost-plot: cannot write standard output: No space left on device" \
  sh -c '"$0" --help >/dev/full' "$plot"
odd "--help with standard output closed" 1 "sfhost-plot: cannot write standard output: Bad file descriptor" \
  sh -c '"$0" --help >&-' "$plot"
odd "standard input a directory" 2 "sfhost-plot: standard input is a directory, not a signal file" \
  sh -c '"$0" - --output "$1" < /' "$plot" "$tmp/x.png"
odd "standard input closed" 2 "sfhost-plot: cannot read standard input: Bad file descriptor" \
  sh -c '"$0" - --output "$1" <&-' "$plot" "$tmp/x.png"
odd "a directory to draw" 2 "sfhost-plot: input file '/' is a directory, not a signal file" \
  "$plot" / --output "$tmp/x.png"
odd "an image over the file drawn" 2 "sfhost-plot: --output '$tmp/known.png' is the file to draw; choose another image file" \
  sh -c 'cp "$1" "$2" && "$0" "$2" --output "$2"' "$plot" "$tmp/known.csv" "$tmp/known.png"
odd "an image into /dev/full" 1 "sfhost-plot: cannot write '/dev/full/x.png': Not a directory" \
  "$plot" "$tmp/known.csv" --output /dev/full/x.png
# Standard error closed: the image is drawn, nothing lands in it.
rm -f "$tmp/quiet.png"
sh -c '"$0" "$1" --output "$2" 2>&-' "$plot" "$tmp/known.csv" "$tmp/quiet.png" &&
  [ "$(png_size "$tmp/quiet.png")" = 800x600 ] || fail "standard error closed: no image"
# A reader that goes away: no message, whatever the timing.
"$plot" --help 2>"$tmp/err" | :
[ ! -s "$tmp/err" ] || fail "--help into a closed pipe: '$(head -3 "$tmp/err")'"

# ---- what sfhost writes, however wide, and how many panels
# A cell of 300,000 characters (20,000 numbers) reads: csv's own field
# limit would stop it at 131,072.
"$py" -c '
import sys
cell = " ".join("%.12f" % (k / 20000) for k in range(20000))
sys.stdout.write("time,X\n0,%s\n1,%s\n" % (cell, cell))' >"$tmp/wide.csv"
[ "$(sed -n 2p "$tmp/wide.csv" | wc -c)" -gt 300000 ] || fail "the wide cell is not 300,000 characters"
if "$plot" "$tmp/wide.csv" --output "$tmp/wide.svg" --elements 0,19999 2>"$tmp/err"; then
  got=$(svg_facts "$tmp/wide.svg" 2>&1)
  [ "$got" = "800x600 1 0:0,0:19999" ] || fail "a cell of 300,000 characters: got '$got'"
else
  fail "a cell of 300,000 characters: $(cat "$tmp/err")"
fi
# Columns without elements get no panel; 3000 of them answer at once.
# columns N_EMPTY N_FULL: a file of that many empty and one-element columns.
columns() {
  "$py" -c '
import sys
empty, full = int(sys.argv[1]), int(sys.argv[2])
print("time," + ",".join("c%d" % k for k in range(empty + full)))
for t in range(3):
    print(str(t) + "," * empty + "".join(",%d" % (t + k) for k in range(full)))' "$1" "$2"
}
while IFS='|' read -r empty full code want; do
  [ -n "$empty" ] || continue
  columns "$empty" "$full" >"$tmp/columns.csv"
  rm -f "$tmp/columns.svg"
  timeout 20 "$plot" "$tmp/columns.csv" --output "$tmp/columns.svg" 2>"$tmp/err"
  rc=$?
  if [ "$code" -eq 0 ]; then
    got=$(svg_facts "$tmp/columns.svg" 2>&1)
    [ "$rc" -eq 0 ] && [ "$got" = "$want" ] || fail "$empty empty, $full full columns: exit $rc, '$got' $(cat "$tmp/err")"
  else
    [ "$rc" -eq "$code" ] && [ "$(cat "$tmp/err")" = "sfhost-plot: $want" ] ||
      fail "$empty empty, $full full columns: exit $rc, '$(cat "$tmp/err")'"
  fi
done <<'CASES'
3000|0|2|no column drawn holds an element: there is nothing to draw
3000|1|0|800x600 1 3000:0
0|101|2|101 columns with elements to draw, more than the 100 panels one picture holds: choose some with --columns
CASES

# ---- the image is replaced only by a whole new one, with the old one's
# access: a write that fails (a file-size limit here, a full file system
# below when root may mount one) or a signal leaves the old image byte for
# byte, and no temporary file
printf 'an old image\n' >"$tmp/old.svg"
chmod 600 "$tmp/old.svg"
cp -p "$tmp/old.svg" "$tmp/kept.svg"
odd "a file-size limit" 1 "sfhost-plot: cannot write '$tmp/old.svg': File too large" \
  sh -c 'ulimit -f 8 && exec "$0" "$1" --output "$2"' "$plot" "$tmp/known.csv" "$tmp/old.svg"
cmp -s "$tmp/old.svg" "$tmp/kept.svg" || fail "a file-size limit: the old image changed"
mkfifo "$tmp/feed"
sleep 30 >"$tmp/feed" &
holder=$!
"$plot" "$tmp/feed" --output "$tmp/old.svg" 2>"$tmp/err" &
drawer=$!
sleep 1
kill -TERM "$drawer"
wait "$drawer"
rc=$?
kill "$holder" 2>/dev/null
[ "$rc" -eq 143 ] && [ "$(cat "$tmp/err")" = "sfhost-plot: interrupted by SIGTERM" ] ||
  fail "SIGTERM while reading: exit $rc, '$(cat "$tmp/err")'"
cmp -s "$tmp/old.svg" "$tmp/kept.svg" || fail "SIGTERM while reading: the old image changed"
"$plot" "$tmp/known.csv" --output "$tmp/old.svg" 2>"$tmp/err" || fail "replacing an image: $(cat "$tmp/err")"
[ "$(stat -c %a "$tmp/old.svg")" = 600 ] || fail "a 0600 image replaced is $(stat -c %a "$tmp/old.svg")"
if [ "$(id -u)" -eq 0 ] && mkdir "$tmp/full" && mount -t tmpfs -o size=64k tmpfs "$tmp/full" 2>/dev/null; then
  cp "$tmp/kept.svg" "$tmp/full/old.svg"
  head -c 1000000 /dev/zero >"$tmp/full/filler" 2>/dev/null
  odd "a full file system" 1 "sfhost-plot: cannot write '$tmp/full/old.svg': No space left on device" \
    "$plot" "$tmp/known.csv" --output "$tmp/full/old.svg"
  cmp -s "$tmp/full/old.svg" "$tmp/kept.svg" || fail "a full file system: the old image changed"
  [ "$(ls -A "$tmp/full")" = "$(printf 'filler\nold.svg')" ] || fail "a full file system: left $(ls -A "$tmp/full")"
  umount "$tmp/full"
else
  echo "skipped: a full file system (mounting a small tmpfs needs root)"
fi
leftover=$(find "$tmp" -name '.*.sfhost-plot-*')
[ -z "$leftover" ] || fail "temporary files left: $leftover"

# ---- the reduction keeps what a pixel column shows: first, least,
# greatest and last value of every bin, in at most `bins` bins
"$py" - "$plot" <<'PY' 2>"$tmp/err" || fail "the reduction: $(tail -3 "$tmp/err")"
import importlib.machinery, importlib.util, math, sys
loader = importlib.machinery.SourceFileLoader("sfhost_plot", sys.argv[1])
plot_spec = importlib.util.spec_from_loader("sfhost_plot", loader)
plot = importlib.util.module_from_spec(plot_spec)
loader.exec_module(plot)
import numpy as np
for bins, rows, step in ((8, 1000, 1.0), (64, 100000, 1e-300), (16, 1700, 1e305), (8, 3, 1.0)):
    env = plot.Envelope(bins, np)
    for k in range(rows):
        v = -7.0 if k == rows // 3 else (9.0 if k == rows // 2 else math.sin(k))
        env.add(k * step, np.array([v, float(k)]))
    assert len(env.keys) <= bins and (rows < bins or len(env.keys) >= bins // 2), (bins, rows, len(env.keys))
    times, values = env.points()
    assert times[0] == 0 and times[-1] == (rows - 1) * step, (times[0], times[-1])
    assert rows <= 3 or (values[:, 0].min() == -7.0 and values[:, 0].max() == 9.0)
    assert values[-1, 1] == rows - 1 and values[0, 1] == 0
    assert all(np.diff(times) >= 0)
# Rows a bin or more apart keep their own points, whatever the first step.
env = plot.Envelope(64, np)
ts = [0.0, 1.0, 1.5, 2.0, 2.25, 3.0]
for t in ts:
    env.add(t, np.array([t]))
times, values = env.points()
assert list(times) == ts and list(values[:, 0]) == ts, (times, values)
# A first step far longer than the rest does not make the bins as long.
env = plot.Envelope(64, np)
for t in [0.0] + [1 + k / 1000 for k in range(1, 2001)]:
    env.add(t, np.array([math.sin(t * 20)]))
assert len(env.keys) >= 32, len(env.keys)
PY

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every plot check passed"
