#!/usr/bin/env bash
# Builds orrery's worker, exports and their tests in the ThreadSanitizer tree
# (scripts/lib/tsan.sh) and runs them: four caller threads hand frames to the hand worker
# while it loads, detects and releases models.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/tsan.sh
tsan_build glint_modelgen orrery orrery_exports_test \
  orrery_hand_helper_test
# OpenCV's prebuilt thread pool is left out of the judgement (see the suppressions file).
supp="$PWD/scripts/ci.d/orrery-tsan.supp"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$supp}
ctest --test-dir "$tsan_tree" -R 'glint_models|orrery_exports_test|orrery_hand_helper_test' \
  --output-on-failure -j "$(nproc)"
