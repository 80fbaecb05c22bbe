#!/usr/bin/env bash
# Builds the base and platform layers' threaded tests in the ThreadSanitizer tree
# (scripts/lib/tsan.sh) and runs them: girder's event loops and HTTP client; the loopback
# media engine's poll, frame and audio threads, its shared-memory room and two-process calls
# (with the peer program it starts); the network library's requests on executor threads and
# the browser's fetches over it with streamed bodies; the device manager's device threads;
# the sound server's main loop; the crash server's client threads (with the probe it starts,
# built without sanitizers); and the update worker and agent with the programs they start.
set -euo pipefail
cd "$(dirname "$0")/../.."

tests=(girder_test velaengine_test velaengine_room_test cronetkit_test skein_test tarn_test
  plat_audio_test crashkit_test patchrunner_test patchagent_test)
# The test targets depend on the programs they start, so those are built too.
. scripts/lib/tsan.sh
tsan_build "${tests[@]}"
# Every process writes its reports beside the tree; any report fails the step.
# PulseAudio's prebuilt client libraries are left out of the judgement (see the
# suppressions file).
tsan_ctest --suppressions "$PWD/scripts/ci.d/platform-tsan.supp" \
  -R "^($(IFS='|'; echo "${tests[*]}"))\$"
