#!/bin/sh
# glint_modelgen --weights oracle, then hand_detect_cli on a white 64 px square at
# (200, 150): exactly one box, each of x, y, width and height within 16 px.
set -eu
modelgen=$1 cli=$2 dir=$3
mkdir -p "$dir"
"$modelgen" --out "$dir" --weights oracle
out=$("$cli" --models "$dir" --synth square:200,150,64)
echo "$out"
echo "$out" | awk '
  $1 == "boxes" { n = $2 }
  $1 == "box" {
    d = 0
    if ($2 < 184 || $2 > 216) d = 1
    if ($3 < 134 || $3 > 166) d = 1
    if ($4 < 48 || $4 > 80) d = 1
    if ($5 < 48 || $5 > 80) d = 1
    bad += d
  }
  END { if (n != 1 || bad) { print "expected one box within 16 px"; exit 1 } }'
