#!/usr/bin/env bash
# Installs what the client needs, builds it and starts it on its bundled defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUTORLY_BUILD_TESTS=OFF \
  -DTUTORLY_BUILD_BENCH=OFF
cmake --build build-run -j "$(nproc)"
# The program folder holds the bundled defaults (config.json, crash_reporter.cfg, the start
# page in h5/); see README.md for pointing config.json at a lesson site.
exec build-run/bin/Tutorly_Vararor "$@"
