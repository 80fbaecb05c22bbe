#!/usr/bin/env bash
# Compares the global dynamic symbols libPageCore.so defines with the list of its exports.
set -euo pipefail
got=$(nm -D --defined-only "$1" | awk '$2 ~ /^[A-Z]$/ {print $3}' | c++filt | sort -u)
want=$(grep -v -e '^#' -e '^$' "$2" | sort -u)
if [ "$got" != "$want" ]; then
  echo "difference (< exported, > wanted):"
  diff <(echo "$got") <(echo "$want") || true
  exit 1
fi
echo "$(echo "$got" | wc -l) exports as listed"
