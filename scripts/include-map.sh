#!/usr/bin/env bash
# Checks the include map: which folders' #include lines may name which folders. Prints every
# include line that points the wrong way and exits 1 when there is one.
set -u
cd "$(dirname "$0")/.."

deliverables='ceflib|pagehost|extension|app|pc-update|patchrunner|LaunchApp|linkfix|orrery|lookkit'
found=0
report() {  # rule, grep output
  if [ -n "$2" ]; then
    echo "== $1"
    echo "$2"
    found=1
  fi
}
sources() { find "$@" -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' \) 2>/dev/null; }
includes() { sources "$1" | xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$2"; }

report "platform/ includes a deliverable's folder" "$(includes platform "($deliverables)/")"
report "platform/cefshim includes base/girder/" "$(includes platform/cefshim 'base/girder/')"
report "ceflib/common/ outside browser/ includes browser/" \
  "$(sources ceflib/common | grep -v '^ceflib/common/browser/' |
     xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"ceflib/common/browser/')"
report "lookkit/foundation/ includes lookkit/storage/" \
  "$(includes lookkit/foundation 'lookkit/storage/')"
sdk_to_ipc="$(includes extension/sdk 'extension/ipc/')"
ipc_to_sdk="$(includes extension/ipc 'extension/sdk/')"
if [ -n "$sdk_to_ipc" ] && [ -n "$ipc_to_sdk" ]; then
  report "extension/sdk/ and extension/ipc/ include each other" "$sdk_to_ipc
$ipc_to_sdk"
fi
files_to_config="$(grep -HnE '#include "ceflib/common/config.h"' ceflib/common/util/files.*)"
config_to_files="$(grep -HnE '#include "ceflib/common/util/files.h"' ceflib/common/config.*)"
if [ -n "$files_to_config" ] && [ -n "$config_to_files" ]; then
  report "util/files and config include each other" "$files_to_config
$config_to_files"
fi
report "util/events.cc includes the logging or reporter headers" \
  "$(grep -HnE '#include "ceflib/common/(logging|sc_reporter|tuvo_reporter)\.h"' ceflib/common/util/events.cc)"

[ "$found" = 0 ] && echo "include map: every rule holds"
exit "$found"
