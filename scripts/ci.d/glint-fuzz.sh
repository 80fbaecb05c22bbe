#!/usr/bin/env bash
# Builds the hand model-file loading fuzzer in the clang fuzz tree (scripts/lib/fuzz.sh) and
# runs it for a bounded number of inputs (under a minute) from a small seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/fuzz.sh
fuzz_prepare glint glint_model_fuzzer
# The loader's messages go to standard error, which -close_fd_mask=2 silences while
# libFuzzer keeps its own copy for reports.
# Seeds: type, version text, then length-prefixed network blocks.
seed_bytes two_nets '\x01\x00\x00\x00vx_hand_box_reg_v8.0\x03\x00\x00\x00abc\x02\x00\x00\x00de'
seed_bytes truncated '\x01\x00\x00\x00vx_hand_box_reg_v8.0\x03\x00\x00\x00abc\x09\x00\x00\x00de'
seed_bytes zero_len '\x01\x00\x00\x00vx_hand_box_reg_v8.0\x00\x00\x00\x00'
seed_bytes huge_len '\x01\x00\x00\x00vx_hand_box_reg_v8.0\xfe\xff\xff\xffabcd'
seed_bytes wrong_type '\x0b\x00\x00\x00vx_hand_box_reg_v8.0'
seed_bytes parts '\x01\x00\x00\x00a\x02\x00\x00\x00bc'

trap 'rm -f /tmp/glint_model_fuzz_*' EXIT
fuzz_bounded glint_model "$fuzz_bin/glint_model_fuzzer" "$corpus" -runs=300000 \
  -max_total_time=40 -max_len=4096 -malloc_limit_mb=512 -close_fd_mask=2
fuzz_finish
