#!/usr/bin/env bash
# Runs a command on a private X server (1920x1080x24) under the openbox window manager,
# with a temporary HOME, program folder and XDG_RUNTIME_DIR, so that window tests see a
# real window manager (moves, resizes, maximised state) and leave nothing behind.
# Usage: with-x11.sh program [args...]
set -euo pipefail

if [ -z "${WITH_X11_INNER:-}" ]; then
  export WITH_X11_INNER=1
  exec "$(dirname "$0")/xvfb.sh" 1920x1080x24 "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'kill "${wm_pid:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/prog" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" PLAT_PROGRAM_DIR="$scratch/prog"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export QT_QPA_PLATFORM=xcb

# openbox runs its --startup command once its start is complete: it names itself on the root
# window early, but grabs its key bindings (Alt+F4) and takes over windows only later, so a
# test that pressed Alt+F4 in between had it reach the program instead.
openbox --sm-disable --startup "touch '$scratch/wm-ready'" >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
# A loaded machine can take many seconds to get there; window tests without it would only
# fail later and less clearly, so a manager that ends or is not up within a minute stops the
# run here.
wm_failed() {
  echo "with-x11.sh: openbox $1:" >&2
  cat "$scratch/openbox.log" >&2
  exit 1
}
deadline=$((SECONDS + 60))
until [ -e "$scratch/wm-ready" ]; do
  if ! kill -0 "$wm_pid" 2>/dev/null; then
    wm_status=0
    wait "$wm_pid" || wm_status=$?
    wm_failed "ended with status $wm_status before managing the display"
  fi
  [ "$SECONDS" -lt "$deadline" ] || wm_failed "is not managing the display after 60 s"
  sleep 0.05
done

"$@"
