#!/usr/bin/env bash
# Builds the fuzzers of what the crash server and the update programs read from outside
# (the crash wire's packets from crash clients; the downloaded update package the worker
# unpacks, the launcher's state file, the worker's command line and the worker channel's
# records) in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each for a bounded time
# (20 s, the command line 10 s) from seeds that the real crash client, the tests' package
# builder, the state file's writer and the record's helpers make; packages with a
# dictionary of ZIP tokens.
set -euo pipefail
cd "$(dirname "$0")/../.."

fuzzers=(crash_channel_fuzzer package_install_fuzzer launcher_state_fuzzer
  runner_options_fuzzer worker_wire_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare crash-update "${fuzzers[@]}" crash_seeds update_seeds wire_seeds
# Each project's seed writer makes the seeds of its fuzzers, one folder each, in the corpus.
"$fuzz_bin/crash_seeds" "$corpus/crash_channel_fuzzer"
"$fuzz_bin/update_seeds" "$corpus"
"$fuzz_bin/wire_seeds" "$corpus"

for fuzzer in "${fuzzers[@]}"; do
  # The command line's few options are covered within seconds.
  extra=(-max_total_time=20)
  case "$fuzzer" in
    package_install_fuzzer) extra+=(-dict=pagehost/files/fuzz/zip.dict) ;;
    runner_options_fuzzer) extra=(-max_total_time=10) ;;
  esac
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus/$fuzzer" "${extra[@]}" -max_len=65536 \
    -timeout=20
done
fuzz_finish
