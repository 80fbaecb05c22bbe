#!/usr/bin/env bash
# Prints, for each failed test in a ctest log (Testing/Temporary/LastTest.log), its name and
# time, the test case that last started, and its failure lines (googletest's failures with
# the lines that explain them, sanitizer reports' headlines). ctest prints whole outputs,
# which are long for the programs that log; this short list goes last, where a cut log still
# shows it (at most 300 lines).
set -euo pipefail
log=${1:?usage: failed-tests.sh LastTest.log}
[ -f "$log" ] || exit 0
echo "== failed tests"
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; lines = ""; run = ""; follow = 0; next }
  /^\[ RUN      \]/ { run = $0; follow = 0; next }
  /: Failure$/ { if (run != "") lines = lines "in " run "\n"; lines = lines $0 "\n"; follow = 12; next }
  follow > 0 {
    if ($0 ~ /^\[/ || $0 == "") follow = 0
    else { lines = lines $0 "\n"; follow--; next }
  }
  /^\[  FAILED  \]|ERROR: [A-Za-z]+Sanitizer|runtime error:|^SUMMARY: / { lines = lines $0 "\n"; next }
  /^Test time/ { time = $0 }
  /^Test Failed/ {
    print "--- failed: " name " (" time ")"
    if (run != "") print "last case started: " run
    printf "%s", lines
  }
' "$log" | head -n 300
