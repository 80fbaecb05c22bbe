#!/usr/bin/env bash
# Builds the fuzzers of the zip readers that unpack downloaded archives (pagehost's zip
# reader and the download folder's unpacking; lookkit's zip_extract for effect archives)
# in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each for a bounded time (20 s) from
# archives written by the tests' archive builder and by the zip tool, with a dictionary of
# ZIP tokens.
set -euo pipefail
cd "$(dirname "$0")/../.."

fuzzers=(zip_reader_fuzzer download_unzip_fuzzer zip_extract_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare zip "${fuzzers[@]}" zip_seeds
seeds="$corpus/seeds"
"$fuzz_bin/zip_seeds" "$seeds"

# The same kinds of archives from the zip tool: deflated with folders, stored, with a link
# kept as a link, and behind a prefix (offsets left as written, then adjusted).
tree="$out/seed-tree"
rm -rf "$tree"
mkdir -p "$tree/a/b" "$tree/empty"
printf 'alpha\n' >"$tree/a/one.txt"
head -c 20000 /dev/zero >"$tree/a/b/zeros.bin"
ln -s ../a/one.txt "$tree/empty/link"
(cd "$tree" && zip -q -r "$seeds/tool-deflated.zip" a empty &&
  zip -q -0 -r "$seeds/tool-stored.zip" a &&
  zip -q -y -r "$seeds/tool-link.zip" empty &&
  printf '#!/bin/sh\nexit 0\n' >stub && cat stub "$seeds/tool-stored.zip" >"$seeds/tool-prefixed.zip" &&
  cp "$seeds/tool-prefixed.zip" "$seeds/tool-adjusted.zip" && zip -q -A "$seeds/tool-adjusted.zip")
rm -rf "$tree"

for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$corpus/$fuzzer"
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus/$fuzzer" "$seeds" \
    -dict=pagehost/files/fuzz/zip.dict -max_total_time=20 -max_len=65536 -timeout=20
done
fuzz_finish
