#!/usr/bin/env bash
# Builds the engine layer's base tests with ThreadSanitizer in a tree of their own and runs
# the threaded ones: named-thread registry, worker threads, posted and delayed tasks.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-tsan-cefshim
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUTORLY_TSAN=ON \
  -DTUTORLY_SANITIZE=OFF -DTUTORLY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target cefshim_base_test
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Death tests fork and are covered by the sanitizer build; everything else runs here.
"$build/tests/cefshim_base_test" --gtest_filter='-*DeathTest*'
