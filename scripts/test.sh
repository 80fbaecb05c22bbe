#!/usr/bin/env bash
# Installs what the build needs, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Extra checks that need a build of
# their own (ThreadSanitizer, fuzzers) live in scripts/ci.d/ and run afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Each phase prints its wall time as it ends, and all of them are listed again when the run
# ends (also when it fails), so a CI log shows where the time went.
phase_mark=$SECONDS
phase_times=()
phase_end() {
  local seconds=$((SECONDS - phase_mark))
  phase_mark=$SECONDS
  phase_times+=("$(printf '%-24s %6d s' "$1" "$seconds")")
  echo "== phase $1: ${seconds} s"
}
phase_summary() {
  echo "== phase times (wall):"
  printf '   %s\n' "${phase_times[@]}"
  printf '   %-24s %6d s\n' total "$SECONDS"
}
trap phase_summary EXIT

bash scripts/install-deps.sh
phase_end install
# Which folders may include which (scripts/include-map.sh) is checked before anything is
# built: an include that points the wrong way between layers or programs fails CI at once.
bash scripts/include-map.sh

# Let ccache share results between clones of the repository in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

build=${BUILD_DIR:-build}
jobs=$(nproc)
# DCHECKs stay on, so a call on the wrong engine thread fails its test. The benchmark
# programs are built too (never run here), so a change that breaks one fails CI.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUTORLY_SANITIZE=ON \
  -DTUTORLY_BUILD_BENCH=ON -DTUTORLY_DCHECK_ALWAYS_ON=ON
phase_end configure
cmake --build "$build" -j "$jobs"
phase_end build

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build" --output-on-failure -j "$jobs" || {
  status=$?
  phase_end ctest
  bash scripts/failed-tests.sh "$build/Testing/Temporary/LastTest.log" || true
  exit "$status"
}
phase_end ctest

for step in "$root"/scripts/ci.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  status=0
  bash "$step" || status=$?
  phase_end "$(basename "$step" .sh)"
  [ "$status" -eq 0 ] || exit "$status"
done
