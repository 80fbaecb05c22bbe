#!/usr/bin/env bash
# Builds the fuzzers of what the loopback engine reads from other processes (the shared
# room as other members left it: header, member table, frame and audio headers; injected
# events) in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each for a bounded time
# (20 s) from seeds that the room's own writer and real event texts make.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/fuzz.sh
fuzz_prepare vela room_fuzzer event_fuzzer vela_seeds
"$fuzz_bin/vela_seeds" "$corpus"

for fuzzer in room_fuzzer event_fuzzer; do
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus/$fuzzer" -max_total_time=20 -max_len=16384
done
status=0
fuzz_finish || status=$?
# The room fuzzer's rooms are named for its process (vlb_fz<pid>_...); one that stopped on a
# finding leaves its room behind, removed here.
for pid in "${fuzz_pids[@]}"; do
  rm -f /dev/shm/vlb_fz"$pid"_*
done
exit "$status"
