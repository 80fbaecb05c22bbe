#!/bin/sh
# liblookkit.so must export lookkit_symbols and nothing else.
set -eu
lib="$1"
exports=$(nm -D --defined-only "$lib" | awk '{print $NF}')
if [ "$exports" != "lookkit_symbols" ]; then
  echo "unexpected exports of $lib:" >&2
  echo "$exports" >&2
  exit 1
fi
echo "exports: $exports"
