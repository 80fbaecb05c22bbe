#!/usr/bin/env bash
# Builds the extension channel's tests with ThreadSanitizer in a tree of their own and runs
# them: the client's reader thread and waiting calls, the server's accept and session
# threads, and the two-process case, where the echo extension and the client probe the
# test starts are built in the same tree and checked as well.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-tsan-channel
. scripts/lib/tsan.sh
tsan_build "$build" channel_client_test channel_server_test \
  channel_process_test echo_extension channel_client_probe
# Every process writes its reports beside the tree; any report fails the step.
tsan_ctest "$build" -L '^channel$'
