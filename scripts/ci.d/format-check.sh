#!/usr/bin/env bash
# Checks that the C++ lines this branch changed are formatted with the repository's
# .clang-format. Only changed lines are checked, so older code that predates the format
# never fails the step. The comparison base is FORMAT_BASE when set (for example HEAD~3),
# else the merge base with main; on main itself, or in a clone without main, there is
# nothing to compare and the step passes.
set -euo pipefail
cd "$(dirname "$0")/../.."

formatter=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
if [ -z "$formatter" ]; then
  echo "format-check: clang-format-diff not installed" >&2
  exit 1
fi

base=${FORMAT_BASE:-}
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref" || true)
      break
    fi
  done
fi
if [ -z "$base" ]; then
  echo "format-check: no main branch to compare with; skipped"
  exit 0
fi
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  echo "format-check: base $base not found; skipped"
  exit 0
fi
if [ "$(git rev-parse "$base^{commit}")" = "$(git rev-parse HEAD)" ]; then
  echo "format-check: no commits beyond the base; skipped"
  exit 0
fi

changes=$(git diff -U0 --no-color --diff-filter=ACMR "$base" HEAD -- \
  '*.cc' '*.cpp' '*.h' | "$formatter" -p1 -regex '.*\.(cc|cpp|h)' || true)
if [ -n "$changes" ]; then
  echo "$changes"
  echo "format-check: the lines above are not formatted (run clang-format-diff -p1 -i on the diff)" >&2
  exit 1
fi
echo "format-check: changed lines are formatted"
