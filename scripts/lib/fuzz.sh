# Steps shared by the bounded libFuzzer runs in scripts/ci.d: build a fuzz project with
# clang into its own folder and start an empty seed corpus there. Sourced, not run.

# fuzz_prepare SOURCE_DIR OUT_DIR: builds SOURCE_DIR into OUT_DIR (through ccache where
# there is one, as the main build does) and sets $corpus to an empty OUT_DIR/corpus.
fuzz_prepare() {
  local ccache
  ccache=$(command -v ccache || true)
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    ${ccache:+-DCMAKE_CXX_COMPILER_LAUNCHER="$ccache"} \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$2" -j "$(nproc)"
  corpus="$2/corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
}

# seed_text NAME TEXT and seed_bytes NAME ESCAPED: one seed file each, as written or with
# printf's backslash escapes expanded.
seed_text() { printf '%s' "$2" >"$corpus/$1"; }
seed_bytes() { printf '%b' "$2" >"$corpus/$1"; }
