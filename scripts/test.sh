#!/usr/bin/env bash
# Installs what the build needs, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Extra checks that need a build of
# their own (ThreadSanitizer, fuzzers) live in scripts/ci.d/ and run afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Each phase prints its wall time as it ends, with the CPU time (user and system) of the
# programs it ran, and all of them are listed again when the run ends (also when it fails),
# so a CI log shows where the time went.
phase_cpu_file=$(mktemp)
# cpu_now: sets $cpu to the CPU seconds of every program this shell has waited for so far.
# (It runs in this shell, never in a $(...) subshell, and times writes to a file: a subshell
# would report its own children, none.)
cpu_now() {
  times >"$phase_cpu_file"
  cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] }
             printf "%d", s }' "$phase_cpu_file")
}
cpu_now
phase_mark=$SECONDS
phase_cpu_mark=$cpu
phase_times=()
phase_end() {
  local seconds=$((SECONDS - phase_mark))
  cpu_now
  local used=$((cpu - phase_cpu_mark))
  phase_mark=$SECONDS
  phase_cpu_mark=$cpu
  phase_times+=("$(printf '%-24s %6d s %8d s' "$1" "$seconds" "$used")")
  echo "== phase $1: ${seconds} s (CPU ${used} s)"
}
phase_summary() {
  cpu_now
  echo "== phase times:           wall      CPU"
  printf '   %s\n' "${phase_times[@]}"
  printf '   %-24s %6d s %8d s\n' total "$SECONDS" "$cpu"
  rm -f "$phase_cpu_file"
}
trap phase_summary EXIT

bash scripts/install-deps.sh
phase_end install
# Which folders may include which (scripts/include-map.sh) is checked before anything is
# built: an include that points the wrong way between layers or programs fails CI at once.
bash scripts/include-map.sh
phase_end include-map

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
