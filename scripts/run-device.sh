#!/usr/bin/env bash
# Runs the device on the host's simulated board: zelvoxd with a temporary
# data folder, the clock face drawn on this terminal, until Ctrl-C.
set -euo pipefail
build=${1:-build/host}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"

export ZELVOX_DATA_DIR="$work/data"
if { : >/dev/tty; } 2>/dev/null; then
  export ZU_SIM_DISPLAY=/dev/tty
else
  exec 3>&1 # no terminal: the face goes to this script's output
  export ZU_SIM_DISPLAY=/dev/fd/3
fi

echo "zelvoxd on the simulated board; data folder $work/data; Ctrl-C stops it."
echo "time  info row  icons"
# zelvoxd ends cleanly on SIGINT (status 0); its own log goes to a file so
# the face keeps its line.
status=0
(cd "$work" && exec "$build/main/zelvoxd" >"$work/zelvoxd.log" 2>&1) || status=$?
echo
echo "--- last lines of the zelvoxd log ---"
tail -n 15 "$work/zelvoxd.log"
exit $status
