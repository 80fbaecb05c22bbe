# The tree set-up and the ctest run shared by the ThreadSanitizer steps in scripts/ci.d.
# Sourced, not run.
#
# Every step builds into the one ThreadSanitizer tree, $tsan_tree (build-tsan, beside the
# sources), configured once, by the first step that runs: a step builds only its own targets
# there, and what an earlier step already built (the shared libraries above all) is not
# compiled again.
tsan_tree=build-tsan

# tsan_build TARGETS...: configures $tsan_tree as a ThreadSanitizer tree (no other
# sanitizer, no benchmarks) and builds TARGETS in it.
tsan_build() {
  local configure=(cmake -S . -B "$tsan_tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DTUTORLY_TSAN=ON -DTUTORLY_SANITIZE=OFF -DTUTORLY_BUILD_BENCH=OFF)
  # The first step configures the tree; later ones build in it (ninja reconfigures it when a
  # CMakeLists.txt changed).
  [ -f "$tsan_tree/build.ninja" ] || "${configure[@]}" >/dev/null
  cmake --build "$tsan_tree" -j "$(nproc)" --target "$@"
}

# tsan_ctest [--suppressions FILE] CTEST_ARGUMENTS...: runs ctest in $tsan_tree with every
# process writing its reports into $tsan_tree/tsan-reports: the programs a test starts
# count too, also where the test does not look at how they ended. Fails when a test fails,
# when no test matches, and when any report was written (printed then).
tsan_ctest() {
  local options="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  if [ "${1:-}" = --suppressions ]; then
    options+=":suppressions=$2"
    shift 2
  fi
  local reports="$PWD/$tsan_tree/tsan-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  TSAN_OPTIONS="$options:log_path=$reports/report" \
    ctest --test-dir "$tsan_tree" --output-on-failure --no-tests=error -j "$(nproc)" "$@" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    bash scripts/failed-tests.sh "$tsan_tree/Testing/Temporary/LastTest.log" || true
  fi
  if compgen -G "$reports/report.*" >/dev/null; then
    cat "$reports"/report.*
    return 1
  fi
  return "$status"
}
