#!/usr/bin/env bash
# Builds the fuzzers of the binary decoders that read what another process sent (the
# browser-pagehost link's values, process messages, script calls and replies, video frames
# and stream announcements; the extension's channel payloads) in the clang fuzz tree
# (scripts/lib/fuzz.sh) and runs each for a bounded time (20 s) from seeds that the real
# encoders write.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzzers=(wire_codec_fuzzer script_frame_fuzzer video_frames_fuzzer frame_codec_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare wire "${fuzzers[@]}" link_seeds channel_seeds
# Each project's seed writer makes one folder of seeds per fuzzer in the corpus.
"$fuzz_bin/link_seeds" "$corpus"
"$fuzz_bin/channel_seeds" "$corpus"

for fuzzer in "${fuzzers[@]}"; do
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus/$fuzzer" -max_total_time=20 \
    -max_len=65536
done
fuzz_finish
