#!/bin/sh
# liborrery.so exports exactly its thirteen functions and nothing else.
set -eu
lib=$1
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sort)
expected=$(printf '%s\n' orrery_effect_destroy orrery_effect_enable orrery_effect_init \
  orrery_effect_is_enable orrery_effect_is_inited orrery_effect_openBeauty \
  orrery_effect_openWhiteFilter orrery_effect_process orrery_effect_reload \
  orrery_effect_setIntensity orrery_hand_destroy orrery_hand_detect orrery_hand_init | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports differ:"
  printf '%s\n' "$actual"
  exit 1
fi
