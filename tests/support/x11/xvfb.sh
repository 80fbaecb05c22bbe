#!/usr/bin/env bash
# Runs a command on a private X server and passes on its exit status.
# Usage: xvfb.sh WIDTHxHEIGHTxDEPTH program [args...]
# The server picks a free display number itself (-displayfd), so tests that start at the
# same moment never race for one number. Clients need the server's cookie (a private
# XAUTHORITY file); the server and the file go away with the command.
set -euo pipefail

geometry=$1
shift
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cookie=$(mcookie)
touch "$scratch/server" "$scratch/client"
# The server takes every cookie of its file whatever display the entry names; the client's
# file gets the same cookie under the display the server chose.
xauth -q -f "$scratch/server" add :0 . "$cookie"
# -noreset: by default the server resets when its last client goes, closing every
# connection still being set up; a window manager connecting just as a short-lived client
# (xprop) leaves was cut off that way on a busy machine.
Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset -auth "$scratch/server" \
  3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
# The display number is written once the server accepts connections.
for _ in $(seq 1 600); do
  if [ -s "$scratch/display" ] && grep -q . "$scratch/display"; then
    break
  fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
display=$(tr -dc '0-9' <"$scratch/display")
if [ -z "$display" ]; then
  echo "xvfb.sh: Xvfb gave no display number" >&2
  exit 1
fi
export DISPLAY=":$display" XAUTHORITY="$scratch/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
# No session bus belongs to this server. Without an address, libdbus would autolaunch one
# for the display by forking from the threaded test program, and that child can hang under
# load, holding Qt's first window show (its accessibility bridge asks the bus) for ever. An
# address nobody listens on makes the bridge give up at once.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-session-bus"

set +e
"$@"
status=$?
set -e
exit $status
