#!/usr/bin/env bash
# Builds the nexel description and weight-loading fuzzer in the clang fuzz tree
# (scripts/lib/fuzz.sh) and runs it for a bounded number of inputs (under a minute) from a
# small seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/fuzz.sh
fuzz_prepare nexel nexel_config_fuzzer
# Seeds: a description, a zero byte, then weight bytes.
seed_bytes float "1 1 0\ndata 1 4 4 8 4 0 0\nConvolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n\0$(printf '\\x00%.0s' $(seq 72))"
seed_bytes modeA "A\n1 1 0\ndata 1 4 4 3 4 0 0\nConvolution c1 2 3 3 2 2 1 1 1 1 4 0 4 0 1 4 data c1\n\0\x01\x07\x00\x00$(printf '\\x11%.0s' $(seq 70))"
seed_bytes modeB "B\n1 2 1234\ndata 1 6 6 3 1 7 7\nConvolution c1 4 3 3 1 1 1 1 1 0 2 8 2 9 1 3 data c1\nConvolutionFloat c2 4 1 1 1 1 0 0 1 1 4 0 4 0 4 0 c1 c2\n\0$(printf '\\x7f%.0s' $(seq 180))\xd2\x04\x00\x00"
seed_bytes v2 "2 2 0\nDataV2 data0 1 4 4 3 4 0 0\ndata1 1 4 4 3 4 0 0\nConvolutionV2 v c1 4 2 2 1 1 0 1 0 1 1 0 4 0 4 0 4 0 data0 c1\nConvolutionV2 v c2 4 1 1 1 1 0 0 0 0 0 0 4 0 4 0 4 0 data1 c2\n\0$(printf '\\x00%.0s' $(seq 256))"
seed_bytes depthwise "1 3 0\ndata 1 6 6 8 4 0 0\nDepthwiseSeparableConvolution d1 8 3 3 2 2 1 1 1 1 4 0 4 0 4 0 data d1\nDepthwiseSeparableConvolutionV2 d2 8 2 2 1 1 0 1 0 1 1 0 4 0 4 0 4 0 d1 d2\nDilationSeparableConvolution d3 8 3 3 2 2 1 1 2 2 1 0 4 0 4 0 4 0 d2 d3\n\0$(printf '\\x3f%.0s' $(seq 512))"
seed_bytes norm "1 4 0\ndata 1 2 2 4 4 0 0\nBatchNormalization b1 -5 1 1 4 0 4 0 4 0 4 0 4 0 data b1\nInstanceNorm i1 -5 1 0 4 0 4 0 4 0 b1 i1\nNormalization n1 i1 n1 4 0\nSymMean s1 n1 s1 4 0\n\0$(printf '\\x3f%.0s' $(seq 96))"
seed_bytes shape "1 8 0\ndata 1 4 4 8 4 0 0\nSlice s0 data 1 1 3 2 s0 0 s1 2\nConcat cat 2 s1 s0 cat 2 0\nShuffle sh 2 2 cat sh\nShuffleNet u0 2 sh data 2 2 u0 0 u1 1\nCrop cr 1 1 2 2 2 4 u1 cr\nFlatten f cr f\nReshape r 0 4 -1 2 f r\nSlice w0 data 3 0 2 w0 0 w1 0\n\0"
seed_bytes dense "1 4 0\ndata 1 2 2 3 1 7 7\nInnerProduct fc 4 1 1 4 0 4 0 1 3 data fc\nSoftmax prob fc prob\nSigmoid sg fc sg 4 2\nTanh th fc th 1\n\0$(printf '\\x3e%.0s' $(seq 208))"
seed_bytes elementwise "3 6 0\ndata0 1 4 4 8 4 0 0\ndata1 1 1 1 8 4 0 0\ndata2 1 2 5 8 4 0 0\nEltwise e data0 data0 e 2 3\nEltwiseProd p e data0 p 4 0 0\nFusion fu p data1 top 4 0 1\nSEScale se fu data1 se 4 0\nMatrixMul mm se 0 data2 0 mm 4 0\nMatrixMul mt se 1 se 1 mt 4 0\n\0"
seed_bytes pool "1 5 0\ndata 1 7 6 4 4 0 0\nPooling p1 3 3 2 2 1 1 4 0 MAX data p1\nPoolingDown p2 2 2 2 2 0 0 4 2 AVE p1 p2\nUpSampling u1 p2 u1 BILINEAR\nUpSampling u2 u1 u2 LINEAR\nUpSampling u3 p1 u3\n\0"

fuzz_bounded nexel_config "$fuzz_bin/nexel_config_fuzzer" "$corpus" -runs=200000 \
  -max_total_time=50 -max_len=4096 -rss_limit_mb=3072
fuzz_finish
