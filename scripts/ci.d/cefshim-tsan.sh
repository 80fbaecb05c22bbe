#!/usr/bin/env bash
# Builds the engine layer's threaded tests in the ThreadSanitizer tree (scripts/lib/tsan.sh)
# and runs them: named-thread registry, worker threads, posted and delayed tasks (base); the
# renderer thread, link and push server (renderer); the video-frame router; the browser
# state that getters read during a close on another thread; and the page transport's
# waiting calls, whose answers come from another thread (page script); and the push server
# taking a connection it first had no descriptor for (a test the other sanitizer build drops).
set -euo pipefail
cd "$(dirname "$0")/../.."

tests=(cefshim_base_test cefshim_renderer_test cefshim_video_frames_test cefshim_browser_state_test
  cefshim_page_script_test cefshim_push_server_limits_test)
. scripts/lib/tsan.sh
tsan_build "${tests[@]}"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Death tests fork and are covered by the sanitizer build; everything else runs here.
for test in "${tests[@]}"; do
  "$tsan_tree/tests/$test" --gtest_filter='-*DeathTest*'
done
