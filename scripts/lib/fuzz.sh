# Steps shared by the bounded libFuzzer runs in scripts/ci.d: build fuzz programs with clang
# in the one fuzz tree and start an empty seed corpus for the step. Sourced, not run.
#
# Every fuzz project is part of the one clang tree build-fuzz/ (cmake/fuzz/CMakeLists.txt),
# configured once, by the first step that runs: a step builds only its own programs there,
# and what an earlier step already built is not compiled again. The programs land in
# $fuzz_bin.
fuzz_tree="$PWD/build-fuzz"
fuzz_bin="$fuzz_tree/bin"

# fuzz_prepare STEP TARGETS...: builds TARGETS in the fuzz tree (through ccache where there
# is one, as the main build does), sets $out to the step's own folder build-fuzz/runs/STEP
# (its logs and findings) and $corpus to an empty $out/corpus.
fuzz_prepare() {
  local step=$1 ccache
  shift
  ccache=$(command -v ccache || true)
  # The first step configures the tree; later ones build in it (ninja reconfigures it when a
  # CMakeLists.txt changed).
  if [ ! -f "$fuzz_tree/build.ninja" ]; then
    cmake -S cmake/fuzz -B "$fuzz_tree" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
      ${ccache:+-DCMAKE_CXX_COMPILER_LAUNCHER="$ccache"} \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$fuzz_tree" -j "$(nproc)" --target "$@"
  out="$fuzz_tree/runs/$step"
  corpus="$out/corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
}

# seed_text NAME TEXT and seed_bytes NAME ESCAPED: one seed file each, as written or with
# printf's backslash escapes expanded.
seed_text() { printf '%s' "$2" >"$corpus/$1"; }
seed_bytes() { printf '%b' "$2" >"$corpus/$1"; }

# fuzz_start NAME COMMAND...: starts one bounded fuzzer run in the background, its output in
# $out/NAME.log, first waiting while as many runs are going as there are cores (at most 4,
# each may take 2 GB). fuzz_finish waits for every run started, prints their logs in the
# order they started and fails when any run failed; the pids of the runs stay in
# $fuzz_pids. Each run is bounded by its own time, so side by side a step takes less time
# without any run getting less.
fuzz_pids=()
fuzz_logs=()
fuzz_start() {
  local log="$out/$1.log" cap
  shift
  cap=$(nproc)
  [ "$cap" -le 4 ] || cap=4
  while [ "$(jobs -rp | wc -l)" -ge "$cap" ]; do sleep 0.2; done
  "$@" >"$log" 2>&1 &
  fuzz_pids+=($!)
  fuzz_logs+=("$log")
}
# fuzz_bounded NAME PROGRAM ARGS...: fuzz_start for the libFuzzer PROGRAM with what every
# bounded run shares: leak checks, at most 2 GB in all and 1 GB per allocation, findings
# saved in $out and the final statistics printed. ARGS hold its corpus folders, its time
# bound and its own options; a limit given there replaces the shared one (libFuzzer takes
# the last value of an option).
fuzz_bounded() {
  local name=$1 program=$2
  shift 2
  fuzz_start "$name" env ASAN_OPTIONS=detect_leaks=1 "$program" -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -print_final_stats=1 "$@" -artifact_prefix="$out/"
}
fuzz_finish() {
  local status=0 i
  for i in "${!fuzz_pids[@]}"; do
    wait "${fuzz_pids[$i]}" || status=1
    cat "${fuzz_logs[$i]}"
  done
  return "$status"
}
