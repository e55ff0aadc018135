# shellcheck shell=bash
# Sourced by the test stages that drive real windows (test-package, test-windows). They keep
# the pids of what they start in the array pids, killed by their own clean-up.

# Polls a condition for up to $1 tenths of a second.
wait_for() {
  local n=$1
  shift
  for _ in $(seq 1 "$n"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A private Xvfb on a free display, its files in the folder $1, its screen $2 (1280x1024 by
# default); exports DISPLAY. False when it did not start.
start_xvfb() {
  # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
  # -noreset: when the last client leaves (a program stopped between two starts) the server
  # resets, and refuses whoever connects meanwhile.
  Xvfb -displayfd 3 -screen 0 "${2:-1280x1024}x24" -nolisten tcp -noreset 3>"$1/display" >"$1/xvfb.out" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$1/display" || return 1
  DISPLAY=":$(head -n 1 "$1/display")"
  export DISPLAY
}

# Sets port to the one the Gestion simulator printed in the file $1; false until it has.
simulator_port() {
  port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$1" | head -n 1)
  [ -n "$port" ]
}
