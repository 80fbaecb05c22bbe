# The tree set-up and the ctest run shared by the ThreadSanitizer steps in scripts/ci.d.
# Sourced, not run.

# tsan_build BUILD_DIR TARGETS...: configures BUILD_DIR as a ThreadSanitizer tree (no other
# sanitizer, no benchmarks) and builds TARGETS in it.
tsan_build() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUTORLY_TSAN=ON \
    -DTUTORLY_SANITIZE=OFF -DTUTORLY_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@"
}

# tsan_ctest BUILD_DIR [--suppressions FILE] CTEST_ARGUMENTS...: runs ctest in BUILD_DIR with
# every process writing its reports into BUILD_DIR/tsan-reports: the programs a test starts
# count too, also where the test does not look at how they ended. Fails when a test fails,
# when no test matches, and when any report was written (printed then).
tsan_ctest() {
  local build=$1
  shift
  local options="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  if [ "${1:-}" = --suppressions ]; then
    options+=":suppressions=$2"
    shift 2
  fi
  local reports="$PWD/$build/tsan-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  TSAN_OPTIONS="$options:log_path=$reports/report" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    bash scripts/failed-tests.sh "$build/Testing/Temporary/LastTest.log" || true
  fi
  if compgen -G "$reports/report.*" >/dev/null; then
    cat "$reports"/report.*
    return 1
  fi
  return "$status"
}
