#!/usr/bin/env bash
# Builds the fuzzers of the binary decoders that read what another process sent (the
# browser-pagehost link's values, process messages, script calls and replies, video frames
# and stream announcements; the extension's channel payloads) with clang into
# build-wire-fuzz/ and runs each for a bounded time (20 s) from seeds that the real
# encoders write.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out="$root/build-wire-fuzz"

. "$root/scripts/lib/fuzz.sh"
# Each project's seed writer makes one folder of seeds per fuzzer in its corpus.
fuzz_prepare platform/cefshim/common/link/fuzz "$out/link"
"$out/link/link_seeds" "$corpus"
fuzz_prepare ceflib/common/ipc/fuzz "$out/ipc"
"$out/ipc/channel_seeds" "$corpus"

for fuzzer in link/wire_codec_fuzzer link/script_frame_fuzzer link/video_frames_fuzzer \
  ipc/frame_codec_fuzzer; do
  fuzz_bounded "${fuzzer#*/}" "$out/$fuzzer" "$out/${fuzzer%/*}/corpus/${fuzzer#*/}" \
    -max_total_time=20 -max_len=65536
done
fuzz_finish
