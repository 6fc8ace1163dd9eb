#!/usr/bin/env bash
# Runs one window test program on an X server of its own, so that window
# tests running side by side never take each other's keyboard focus or
# pointer (their key presses and clicks go through the X server).
#   with-xvfb.sh program [arguments...]
set -u
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
# -displayfd: the server picks a free display number itself and writes it
# back once it accepts connections, so parallel starts never collide.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb=$!
number=""
read -r -t 30 number <"$fifo_dir/display"
if [ -z "$number" ]; then
  echo "with-xvfb.sh: the X server did not start" >&2
  cat "$fifo_dir/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
DISPLAY=":$number" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
