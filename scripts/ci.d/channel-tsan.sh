#!/usr/bin/env bash
# Builds the extension channel's tests with ThreadSanitizer in a tree of their own and runs
# them: the client's reader thread and waiting calls, the server's accept and session
# threads, and the two-process case, where the echo extension and the client probe the
# test starts are built in the same tree and checked as well.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-tsan-channel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUTORLY_TSAN=ON \
  -DTUTORLY_SANITIZE=OFF -DTUTORLY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target channel_client_test channel_server_test \
  channel_process_test echo_extension channel_client_probe
# Every process writes its reports beside the tree: the programs a test starts count too,
# also where the test does not look at how they ended.
reports="$PWD/$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:log_path=$reports/report"
status=0
ctest --test-dir "$build" -L '^channel$' --output-on-failure -j "$(nproc)" || status=$?
if compgen -G "$reports/report.*" >/dev/null; then
  cat "$reports"/report.*
  exit 1
fi
exit "$status"
