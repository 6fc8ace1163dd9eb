#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program.
#   scripts/run.sh                    the main program, with a real adapter through libusb
#   scripts/run.sh --sim              the main program with the simulated adapter; set
#                                     LINSIM_SCENARIO for traffic, e.g. "traffic=100"
#   scripts/run.sh --morwick [--sim]  the demonstration program, real or simulated adapter
#   scripts/run.sh --propitems        the window that shows the property-grid items
#   scripts/run.sh --help             this text
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage()
{
  cat <<TEXT
Usage: $0 [--sim] [--morwick | --propitems] [--help]
Installs what is missing (apt-get, as root or through sudo), builds into
build/ and starts a program:
  (no option)     the main program Tarvel, with a real adapter
  --sim           against the simulated adapter instead; LINSIM_SCENARIO
                  adds traffic and faults, e.g. LINSIM_SCENARIO="traffic=100"
  --morwick       the demonstration program Morwick (with --sim: simulated)
  --propitems     the window that shows the property-grid items
  --help, -h      this text
TEXT
}

program=Tarvel
sim=0
for arg in "$@"; do
  case "$arg" in
    --sim) sim=1 ;;
    --morwick) program=Morwick ;;
    --propitems) program=PropItems ;;
    --help|-h) usage; exit 0 ;;
    *) echo "unknown option: $arg" >&2; usage >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ "$sim" = 1 ]; then
  export LD_LIBRARY_PATH="$root/build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
else
  # A plugged adapter that this user may not open: say how to give access.
  access=0
  msg=$("$root/scripts/adapter-access.sh") || access=$?
  if [ "$access" -eq 2 ]; then
    printf '%s\n' "$msg" >&2
  fi
fi
case "$program" in
  Tarvel) exe="$root/build/Tarvel/Tarvel" ;;
  Morwick) exe="$root/build/Morwick/Morwick" ;;
  PropItems) exe="$root/build/Tarvel/propgrid/PropItems" ;;
esac
if [ -x "$exe" ]; then
  exec "$exe"
fi
echo "Built everything; $program is not part of this build yet."
