#!/usr/bin/env bash
# Installs what the client needs, builds it and starts it on its bundled defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUTORLY_BUILD_TESTS=OFF \
  -DTUTORLY_BUILD_BENCH=OFF
cmake --build build-run -j "$(nproc)"
# The main window and the browser view it hosts are not built yet: the main program only
# names itself. Say so instead of pretending to show a lesson.
echo "The client's libraries and programs are built in build-run/bin, but the main window"
echo "is not built yet, so no lesson can be shown. Starting the main program:"
exec build-run/bin/Tutorly_Vararor "$@"
