#!/usr/bin/env bash
# Runs the two SVD blocks through the sfhost tool on a CSV signal of 2x2
# diagonal matrices (with a NaN and an Inf step in between) and checks what
# the tool writes: the singular values in their stored order, and the
# pseudo-inverse, in shortest round-trip form.
# usage: sfhost_csv_run.sh SFHOST DATA_DIR WORK_DIR
set -euo pipefail
sfhost=$1
data=$2
work=$3
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Field N (1-based) of CSV line L of FILE, without surrounding quotes.
field() {
  awk -F, -v line="$2" -v col="$3" 'NR == line { gsub(/"/, "", $col); print $col }' "$1"
}

check_rows() {  # FILE COLUMN EXPECTED... (one per data row; "-" skips a row)
  local file=$1 col=$2 line=2
  shift 2
  local rows
  rows=$(wc -l < "$file")
  [ "$rows" -eq $(($# + 1)) ] || fail "$file: $rows lines, expected a header and $# rows"
  for expected in "$@"; do
    if [ "$expected" != "-" ]; then
      local got
      got=$(field "$file" "$line" "$col")
      [ "$got" = "$expected" ] || fail "$file line $line column $col: '$got', expected '$expected'"
    fi
    line=$((line + 1))
  done
}

"$sfhost" run lumfactor '[2 2]' --input "$data/diagonal.csv" --output "$work/lumfactor.csv" ||
  fail "sfhost run lumfactor exited with $?"
# Columns: time, U, S, V.
check_rows "$work/lumfactor.csv" 3 "1 0 0 3" "3 0 0 1" - - "2 0 0 0.5"

"$sfhost" run lumpseudo '[2 2]' 1 --scatter --input "$data/diagonal.csv" --output "$work/lumpseudo.csv" ||
  fail "sfhost run lumpseudo exited with $?"
check_rows "$work/lumpseudo.csv" 2 "1 0 0 0.3333333333333333" "0.3333333333333333 0 0 1" - - \
  "0.5 0 0 2"

# An infinite tolerance cuts every singular value: +0.0 throughout.
"$sfhost" run lumpseudo '[2 2]' Inf --input "$data/diagonal.csv" --output "$work/lumpseudo_inf.csv" ||
  fail "sfhost run lumpseudo with an infinite tolerance exited with $?"
check_rows "$work/lumpseudo_inf.csv" 2 "0 0 0 0" "0 0 0 0" - - "0 0 0 0"

# A refused parameter: the block's message and exit code 1.
set +e
message=$("$sfhost" run lumpseudo '[2 2]' 0 --input "$data/diagonal.csv" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "a zero tolerance exited with $status, expected 1"
case "$message" in
  *"Tolerance must be greater than zero"*) ;;
  *) fail "a zero tolerance printed: $message" ;;
esac
echo "sfhost runs of lumfactor and lumpseudo: as expected"
