#!/usr/bin/env bash
# CPU use of the main program while it traces a busy bus: the real Tarvel
# window on an X server, the simulated adapter sending frames at a fixed
# rate, connected by F5 as a user would. Prints, per rate, the share of one
# core the whole process used, and how much of it was the GUI thread.
#   bench/connection/tarvel_cpu.sh [build-folder] [seconds] [rates...]
# Defaults: build, 10 seconds, rates 1000 and 10000 frames/s. RUNS=n measures
# each rate n times (one line each; figures vary from run to run).
# Runs itself under xvfb-run when no display is set. Needs xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(1000 10000)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$dir" "$seconds" "${rates[@]}"
fi
for tool in xdotool; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$dir/Tarvel/Tarvel" ] || { echo "no program at $dir/Tarvel/Tarvel" >&2; exit 1; }

# The program runs from a folder of its own, so it starts with its built-in
# settings whatever an earlier run left next to the build's copy.
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$dir/Tarvel/Tarvel" "$work/Tarvel"

tick=$(getconf CLK_TCK)
# utime + stime of a process or thread, in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"
}
visible_windows() {
  xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null | wc -l
}

runs=${RUNS:-1}
printf '%-10s %8s %12s %12s %12s\n' "frames/s" "seconds" "process %" "GUI thread %" "other %"
for rate in "${rates[@]}"; do
for _run in $(seq 1 "$runs"); do
  LD_LIBRARY_PATH="$dir/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  LINSIM_SCENARIO="traffic=$rate;ids=01,10,3C;len=8" \
    "$work/Tarvel" >/dev/null 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 1 100); do
    wid=$(xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "the window did not appear" >&2; exit 1; }
  sleep 1
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  # Connect (F5), then close the "成功启动设备!" box with Enter.
  xdotool key --window "$wid" F5
  for _ in $(seq 1 50); do
    [ "$(visible_windows)" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(visible_windows)" -ge 2 ] || { echo "no message box after F5 at $rate frames/s" >&2; exit 1; }
  xdotool key Return
  for _ in $(seq 1 50); do
    [ "$(visible_windows)" -le 1 ] && break
    sleep 0.1
  done
  sleep 1 # settle: the list catches up with the first second of traffic

  p0=$(cpu_ticks /proc/$pid/stat)
  g0=$(cpu_ticks /proc/$pid/task/$pid/stat)
  t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(cpu_ticks /proc/$pid/stat)
  g1=$(cpu_ticks /proc/$pid/task/$pid/stat)
  t1=$(date +%s.%N)
  awk -v r="$rate" -v p="$((p1 - p0))" -v g="$((g1 - g0))" -v hz="$tick" -v t0="$t0" -v t1="$t1" 'BEGIN {
    s = t1 - t0
    printf "%-10d %8.1f %11.1f%% %11.1f%% %11.1f%%\n", r, s, 100 * p / hz / s, 100 * g / hz / s, 100 * (p - g) / hz / s
  }'
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
done
done
