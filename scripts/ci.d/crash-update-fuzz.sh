#!/usr/bin/env bash
# Builds the fuzzers of what the crash server and the update programs read from outside
# (the crash wire's packets from crash clients; the downloaded update package the worker
# unpacks, the launcher's state file, the worker's command line and the worker channel's
# records) with clang into build-crash-update-fuzz/ and runs each for a bounded time (20 s,
# the command line 10 s) from seeds that the real crash client, the tests' package builder,
# the state file's writer and the record's helpers make; packages with a dictionary of ZIP
# tokens.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out="$root/build-crash-update-fuzz"

. "$root/scripts/lib/fuzz.sh"
# Each project's seed writer makes the seeds in its corpus.
fuzz_prepare platform/crashkit/fuzz "$out/crashkit"
"$out/crashkit/crash_seeds" "$corpus/crash_channel_fuzzer"
fuzz_prepare patchrunner/fuzz "$out/patchrunner"
"$out/patchrunner/update_seeds" "$corpus"
"$out/patchrunner/wire_seeds" "$corpus"

for fuzzer in crashkit/crash_channel_fuzzer patchrunner/package_install_fuzzer \
  patchrunner/launcher_state_fuzzer patchrunner/runner_options_fuzzer \
  patchrunner/worker_wire_fuzzer; do
  # The command line's few options are covered within seconds.
  extra=(-max_total_time=20)
  case "$fuzzer" in
    patchrunner/package_install_fuzzer) extra+=(-dict=pagehost/files/fuzz/zip.dict) ;;
    patchrunner/runner_options_fuzzer) extra=(-max_total_time=10) ;;
  esac
  fuzz_bounded "${fuzzer#*/}" "$out/$fuzzer" "$out/${fuzzer%/*}/corpus/${fuzzer#*/}" \
    "${extra[@]}" -max_len=65536 -timeout=20
done
fuzz_finish
