#!/usr/bin/env bash
# Runs every block that the build has on the example signals through
# sfhost and prints inputs and outputs as matrices; then draws the singular
# values of a time-varying matrix (examples/rotation.csv) that lumfactor
# gives, into BUILD_DIR/singular_values.png.
#   examples/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: examples/run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
sfhost="$build/bin/sfhost"
if [ ! -x "$sfhost" ]; then
  echo "run.sh: $sfhost not found; build the project first" >&2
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
  echo "   sfhost run lumfactor '[2 2]' --input examples/rotation.csv --output-names U,S,V"
  "$sfhost" run lumfactor '[2 2]' --input "$here/rotation.csv" --output-names U,S,V \
    --output "$tmp/rotation.csv"
  plot="$build/singular_values.png"
  # The diagonal of the 2x2 S: elements 0 and 3 in column-major order.
  "$build/bin/sfhost-plot" "$tmp/rotation.csv" --columns S --elements 0,3 --size 800x400 \
    --title "singular values of R(t/2)*diag(1.5+cos t, 1.5-cos t)" --output "$plot"
  [ -s "$plot" ] || { echo "run.sh: sfhost-plot wrote no $plot" >&2; exit 1; }
  echo "   sfhost-plot ... --columns S --elements 0,3 wrote $plot"
fi
if [ "$ran" -eq 0 ]; then
  echo "run.sh: no block module found next to $sfhost" >&2
  exit 1
fi
