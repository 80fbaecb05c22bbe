#!/usr/bin/env bash
# Builds the fuzzers of the binary decoders that read what another process sent (the
# browser-pagehost link's values, process messages, script calls and replies, video frames
# and stream announcements; the extension's channel payloads; the WebSocket frames a page
# sends to pagehost's push server) in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each
# for a bounded time (20 s) from seeds that the real encoders write (the WebSocket frames'
# seeds are written here).
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzzers=(wire_codec_fuzzer script_frame_fuzzer video_frames_fuzzer frame_codec_fuzzer
  websocket_codec_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare wire "${fuzzers[@]}" link_seeds channel_seeds
# Each project's seed writer makes one folder of seeds per fuzzer in the corpus.
"$fuzz_bin/link_seeds" "$corpus"
"$fuzz_bin/channel_seeds" "$corpus"
# The WebSocket codec's seeds: a piece size and a mask (five bytes), then frames as a page
# writes them (masked): an acknowledgement; a text message in two frames with a ping
# between; a close.
base="$corpus"
corpus="$base/websocket_codec_fuzzer"
mkdir -p "$corpus"
seed_bytes ack '\x03\x01\x02\x03\x04\x81\x8d\x37\xfa\x21\x3d\x4c\xd8\x40\x5e\x5c\xd8\x1b\x1f\x54\x9b\x4c\x1f\x4a'
seed_bytes fragments \
  '\x07\x09\x0a\x0b\x0c\x01\x89\x37\xfa\x21\x3d\x4c\xd8\x44\x4f\x45\x95\x53\x1f\x0d\x89\x81\x37\xfa\x21\x3d\x47\x80\x8a\x37\xfa\x21\x3d\x4c\xd8\x4c\x1f\x0d\xd8\x59\x1f\x4a\x87'
seed_bytes close '\x01\x00\x00\x00\x00\x88\x80\x37\xfa\x21\x3d'
corpus="$base"

for fuzzer in "${fuzzers[@]}"; do
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus/$fuzzer" -max_total_time=20 \
    -max_len=65536
done
fuzz_finish
