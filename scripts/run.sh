#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program.
#   scripts/run.sh          talks to a real adapter through libusb
#   scripts/run.sh --sim    talks to the simulated adapter instead; set
#                           LINSIM_SCENARIO for traffic, e.g. "traffic=100"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ "${1:-}" = "--sim" ]; then
  export LD_LIBRARY_PATH="$root/build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
else
  # A plugged adapter that this user may not open: say how to give access.
  access=0
  msg=$("$root/scripts/adapter-access.sh") || access=$?
  if [ "$access" -eq 2 ]; then
    printf '%s\n' "$msg" >&2
  fi
fi
if [ -x "$root/build/Tarvel/Tarvel" ]; then
  exec "$root/build/Tarvel/Tarvel"
fi
echo "Built everything; the main program is not part of this build yet."
