#!/usr/bin/env bash
# Installs what the client needs, builds it and starts it on its bundled defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUTORLY_BUILD_TESTS=OFF \
  -DTUTORLY_BUILD_BENCH=OFF
cmake --build build-run -j "$(nproc)"
exec build-run/bin/launcher "$@"
