#!/usr/bin/env bash
# Runs zelvoxd on the simulated board, lets it settle, then watches it for a
# given time and prints its cost: % of one core, wake-ups a second per
# thread (voluntary and involuntary context switches) and memory growth.
#
#   bench/idle_device.sh [-b build-dir] [-s settle-seconds] [seconds]
#
# Defaults: build/rel (configure it with -DCMAKE_BUILD_TYPE=Release), 40 s
# of settling (the start-up shows " SET WIFI " for 30 s without a stored
# network) and 60 s of watching.
set -euo pipefail

build=build/rel
settle=40
while getopts "b:s:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) settle=$OPTARG ;;
    *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seconds=${1:-60}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
exe="$build/main/zelvoxd"
[ -x "$exe" ] || { echo "no $exe: build the zelvoxd target first" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"

# Nothing draws the face: the board is left as a device that nobody watches.
ZELVOX_DATA_DIR="$work/data" ZU_SIM_DISPLAY='' "$exe" >"$work/zelvoxd.log" 2>&1 &
pid=$!

# One line per thread: tid, run time in ns, context switches, name; then the
# resident memory in kB.
snapshot() {
  local t
  for t in /proc/"$pid"/task/*; do
    local tid=${t##*/} run switches name
    run=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
    switches=$(awk '/ctxt_switches/ { n += $2 } END { print n }' "$t/status" 2>/dev/null) || continue
    name=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
    echo "task $tid $run $switches $name"
  done
  awk '/^VmRSS:/ { print "rss", $2 }' /proc/"$pid"/status
}

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "zelvoxd ended early:" >&2; tail "$work/zelvoxd.log" >&2; exit 1; }
snapshot >"$work/before"
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "zelvoxd ended early:" >&2; tail "$work/zelvoxd.log" >&2; exit 1; }
snapshot >"$work/after"

awk -v seconds="$seconds" '
  FNR == 1 { file++ }
  $1 == "task" && file == 1 { run0[$2] = $3; sw0[$2] = $4 }
  $1 == "rss" && file == 1 { rss0 = $2 }
  $1 == "task" && file == 2 { tids[++n] = $2; run1[$2] = $3; sw1[$2] = $4; name[$2] = $5 }
  $1 == "rss" && file == 2 { rss1 = $2 }
  END {
    printf "zelvoxd watched for %d s after settling\n", seconds
    printf "%-8s %-26s %12s %10s\n", "tid", "thread", "wake-ups/s", "cpu %"
    for (i = 1; i <= n; i++) {
      t = tids[i]
      w = (sw1[t] - sw0[t]) / seconds
      c = (run1[t] - run0[t]) / 1e9 / seconds * 100
      total_w += w; total_c += c
      printf "%-8s %-26s %12.1f %10.3f\n", t, name[t], w, c
    }
    printf "%-35s %12.1f %10.3f\n", "all threads", total_w, total_c
    printf "cpu: %.3f %% of one core\n", total_c
    printf "memory: resident %d kB -> %d kB, growth %d kB (%.2f kB/min)\n",
           rss0, rss1, rss1 - rss0, (rss1 - rss0) * 60 / seconds
  }' "$work/before" "$work/after"
