#!/bin/sh
# Lists the defined dynamic symbols of the update agent library and compares them with
# its four exports.
set -eu
got=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
want="ExcuteWork InitSdk IsWorking ReleaseSdk "
if [ "$got" != "$want" ]; then
  echo "exports: '$got'"
  echo "wanted:  '$want'"
  exit 1
fi
echo "exports: $got"
