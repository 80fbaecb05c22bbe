#!/usr/bin/env bash
# Builds the threaded tests of pagehost, the reporters, the extension program and lookkit's
# storage and requests in the ThreadSanitizer tree (scripts/lib/tsan.sh) and runs them: the
# reporters' senders and the shared settings (common); pagehost's network services, bridges
# and channel handler, the live class and AI object on both roads (the handler's connection
# thread, the channel's threads, frames from other threads); the extension program's engine
# methods, events and frames, and the browser's connection to the real extension program;
# lookkit's disk caches, journal and downloads, and its requests and C interface against
# the loopback effect service. The extension program and the hand models of the
# glint_models fixture are built too; the programs a test starts are checked as well.
set -euo pipefail
cd "$(dirname "$0")/../.."

tests=(common_test reporters_test reporters_events_test reporters_sc_test reporters_tuvo_test
  pagehost_test pagehost_net_test net_bridges_test rtc_shared_test rtc_bridge_test
  rtc_separate_test ai_bridge_test extension_rtc_test extension_connection_test
  lookkit_storage_test lookkit_download_test lk_channel_test lk_requests_test
  lk_capi_requests_test lk_capi_host_test)
. scripts/lib/tsan.sh
tsan_build "${tests[@]}" extension glint_modelgen
# Every process writes its reports beside the tree; any report fails the step. The
# glint_models fixture that ai_bridge_test requires is added by ctest itself.
tsan_ctest -R "^($(IFS='|'; echo "${tests[*]}"))\$"
