#!/usr/bin/env bash
# Builds lookkit's foundation, exec and task tests in the ThreadSanitizer tree
# (scripts/lib/tsan.sh) and runs them: the shared collections, looper threads, schedulers and
# logger, the listener registry, and tasks with their deliveries to the main looper, are
# exercised from several threads; and the facade end to end, through a loopback effect
# service.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/tsan.sh
tsan_build tessel_test tessel_io_test tessel_storage_test \
  lk_exec_test lk_tasks_test lk_e2e_test
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$tsan_tree" -L "^(tessel|tessel_io|lk_tasks|lk_e2e)$" --output-on-failure -j "$(nproc)"
