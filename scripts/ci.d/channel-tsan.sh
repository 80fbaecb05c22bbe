#!/usr/bin/env bash
# Builds the extension channel's tests in the ThreadSanitizer tree (scripts/lib/tsan.sh) and
# runs them: the client's reader thread and waiting calls, the server's accept and session
# threads, and the two-process case, where the echo extension and the client probe the
# test starts are built too and checked as well.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/tsan.sh
tsan_build channel_client_test channel_server_test \
  channel_process_test echo_extension channel_client_probe
# Every process writes its reports beside the tree; any report fails the step.
tsan_ctest -L '^channel$'
