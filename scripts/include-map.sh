#!/usr/bin/env bash
# Checks the include map: which folders' #include lines may name which folders. Prints every
# include line that points the wrong way and exits 1 when there is one.
set -u
cd "$(dirname "$0")/.."

# The deliverables: the programs, and the libraries beneath them.
programs='pagehost extension app LaunchApp linkfix patchrunner'
libraries='ceflib orrery lookkit pc-update liveclass'
deliverables="$(echo $programs $libraries | tr ' ' '|')"
found=0
report() {  # rule, grep output
  if [ -n "$2" ]; then
    echo "== $1"
    echo "$2"
    found=1
  fi
}
sources() {
  find "$@" -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null
}
includes() { sources "$1" | xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$2"; }

report "platform/ includes a deliverable's folder" "$(includes platform "($deliverables)/")"
report "platform/cefshim includes base/girder/" "$(includes platform/cefshim 'base/girder/')"

# ---- Layers: base/ beneath platform/ beneath the deliverables -------------------------------
# base/ (girder, common, os, tls_rule) is the layer under everything: it includes no other
# top-level folder. Its tests, fuzzers and benchmarks may use the shared test helpers in
# tests/support/, as every area's tests do.
above_base="$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name base ! -name 'build*' \
  -printf '%f\n' | sort | paste -sd'|')"
test_helper_use='^base/([^:]*/)?(tests|fuzz|bench)/[^:]*:[0-9]+:'
test_helper_use+='[[:space:]]*#[[:space:]]*include[[:space:]]+"tests/support/'
report "base/ includes a folder above it" \
  "$(includes base "($above_base)/" | grep -vE "$test_helper_use")"

# ---- Programs: no program includes another's folder; no library includes a program's -------
# The programs share code only through libraries beneath them (platform/upkeep_wire for the
# launcher, the update worker and the update agent; liveclass/ for pagehost and the extension
# program).
for program in $programs; do
  others="$(for other in $programs; do
    [ "$other" = "$program" ] && continue
    echo "$other"
  done | paste -sd'|')"
  report "$program/ includes another program's folder" "$(includes "$program" "($others)/")"
done
for library in $libraries; do
  report "$library/ includes a program's folder" \
    "$(includes "$library" "($(echo $programs | tr ' ' '|'))/")"
done
# ---- end of the layer and program rules -----------------------------------------------------
report "ceflib/common/ outside browser/ includes browser/" \
  "$(sources ceflib/common | grep -v '^ceflib/common/browser/' |
     xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"ceflib/common/browser/')"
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

# ---- lookkit's layers -------------------------------------------------------------------
# lookkit's folders in order, lowest first: each folder's files (its tests included) include
# lookkit headers of its own folder and of the folders before it only, never of a folder
# after it or of a folder outside the order.
lookkit_order=(foundation runtime model exec storage task repository hub capi)
for i in "${!lookkit_order[@]}"; do
  folder=${lookkit_order[$i]}
  allowed=$(IFS='|'; echo "${lookkit_order[*]:0:$((i + 1))}")
  report "lookkit/$folder/ includes a lookkit folder not before it ($allowed allowed)" \
    "$(sources "lookkit/$folder" |
       xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"lookkit/' |
       grep -vE "#[[:space:]]*include[[:space:]]+\"lookkit/($allowed)/")"
done
report "lookkit/ has a folder of sources outside the order" \
  "$(for dir in lookkit/*/; do
       name=$(basename "$dir")
       [[ " ${lookkit_order[*]} " == *" $name "* ]] || sources "$dir" | head -n 1
     done)"

[ "$found" = 0 ] && echo "include map: every rule holds"
exit "$found"
