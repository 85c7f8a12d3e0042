#!/usr/bin/env bash
# Runs every block that sfhost finds on the example signals and prints
# inputs and outputs as matrices; then draws the singular values of a
# time-varying matrix (rotation.csv beside this script) that lumfactor
# gives, into OUTPUT_DIR/singular_values.png. Writes nothing beside itself,
# so that it runs from a read-only copy (the package's
# /usr/share/doc/lumblocks/examples).
#   run.sh [TREE [OUTPUT_DIR]]
# TREE is a build or install tree with bin/sfhost and bin/sfhost-plot
# (default: the sfhost on PATH); OUTPUT_DIR, where the image goes, is the
# current folder by default.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 2 ]; then
  echo "usage: run.sh [TREE [OUTPUT_DIR]]" >&2
  exit 2
fi
if [ $# -ge 1 ]; then
  sfhost=$1/bin/sfhost
  plotter=$1/bin/sfhost-plot
else
  sfhost=$(command -v sfhost || true)
  plotter=$(command -v sfhost-plot || true)
fi
out=${2:-.}
if [ ! -x "$sfhost" ]; then
  echo "run.sh: ${sfhost:-sfhost} not found; build the project first, or install it" >&2
  exit 2
fi
if [ ! -d "$out" ] || [ ! -w "$out" ]; then
  echo "run.sh: cannot write into '$out': choose a folder of your own (run.sh TREE FOLDER)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# has NAME: the module is on sfhost's search path and loads.
has() { "$sfhost" info "$1" >/dev/null 2>&1; }

# demo TITLE NAME INPUT "IN-SHAPES" "OUT-SHAPES" PARAM...
demo() {
  local title=$1 name=$2 input=$3 inShapes=$4 outShapes=$5
  shift 5
  echo "== $title"
  local shown="" p
  for p in "$@"; do shown+=" '$p'"; done
  echo "   sfhost run $name$shown --input examples/$(basename "$input")"
  "$sfhost" run "$name" "$@" --input "$input" --output "$tmp/$name.csv"
  echo "  inputs:"
  # shellcheck disable=SC2086
  python3 "$here/show_matrices.py" "$input" $inShapes
  echo "  outputs:"
  # shellcheck disable=SC2086
  python3 "$here/show_matrices.py" "$tmp/$name.csv" $outShapes
}

ran=0
if has lumprod; then
  demo "lumprod: the product Z = X*Y of a 2x3 and a 3x2 matrix" lumprod \
    "$here/product.csv" "X=2x3 Y=3x2" "Z=2x2" '[2 3 2]'
  ran=$((ran + 1))
fi
if has lumfactor; then
  demo "lumfactor: the thin singular value decomposition A = U*S*V' of a 3x2 matrix" lumfactor \
    "$here/matrix3x2.csv" "A=3x2" "U=3x2 S=2x2 V=2x2" '[3 2]'
  ran=$((ran + 1))
fi
if has lumpseudo; then
  demo "lumpseudo: the pseudo-inverse of a 3x2 matrix, tolerance 1" lumpseudo \
    "$here/matrix3x2.csv" "A=3x2" "pinv(A)=2x3" '[3 2]' 1
  ran=$((ran + 1))
fi
if has lumfactor; then
  echo "== lumfactor over time: the singular values of a rotation whose scale changes"
  echo "   sfhost run lumfactor '[2 2]' --input examples/rotation.csv"
  "$sfhost" run lumfactor '[2 2]' --input "$here/rotation.csv" --output "$tmp/rotation.csv"
  plot=$out/singular_values.png
  # The column S[2x2 diagonal]: sfhost-plot draws its diagonal.
  "$plotter" "$tmp/rotation.csv" --columns S --size 800x400 \
    --title "singular values of R(t/2)*diag(1.5+cos t, 1.5-cos t)" --output "$plot"
  [ -s "$plot" ] || { echo "run.sh: sfhost-plot wrote no $plot" >&2; exit 1; }
  echo "   sfhost-plot ... --columns S wrote $plot"
fi
if [ "$ran" -eq 0 ]; then
  echo "run.sh: no block module found next to $sfhost" >&2
  exit 1
fi
