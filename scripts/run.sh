#!/usr/bin/env bash
# Installs what is missing, builds what the program needs, and starts it.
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
Installs what is missing (apt-get, as root or through sudo), builds the
program with what it needs into build/ and starts it:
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
# The first build of each program with what it needs, measured on two cores.
declare -A first_build=([Tarvel]="1½ minutes" [Morwick]="1 minute" [PropItems]="30 seconds")
for arg in "$@"; do
  case "$arg" in
    --sim) sim=1 ;;
    --morwick) program=Morwick ;;
    --propitems) program=PropItems ;;
    --help|-h) usage; exit 0 ;;
    *) echo "unknown option: $arg" >&2; usage >&2; exit 2 ;;
  esac
done
# Only what is started is built: the library, the simulated adapter with
# --sim, and the program (scripts/test.sh builds the rest). The configuration
# is the one scripts/test.sh gives build/, so neither rebuilds the other's files.
case "$program" in
  Tarvel) exe="$root/build/Tarvel/Tarvel" targets=(Tarvel Cadwen) ;;
  Morwick) exe="$root/build/Morwick/Morwick" targets=(Morwick Cadwen) ;;
  PropItems) exe="$root/build/Tarvel/propgrid/PropItems" targets=(PropItems) ;;
esac
what=$program
if [ "$program" != PropItems ]; then
  if [ "$sim" = 1 ]; then
    targets+=(linsim)
    what="$what, the library Cadwen and the simulated adapter"
  else
    what="$what and the library Cadwen"
  fi
fi
echo "Building $what into build/ (the first time about ${first_build[$program]} on two cores; later only what changed)."
"$root/scripts/install-deps.sh"
build_args=()
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
"$root/scripts/build.sh" "${build_args[@]}" "$root/build" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
if [ "$sim" = 1 ]; then
  export LD_LIBRARY_PATH="$root/build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
elif [ "$program" != PropItems ]; then
  # Whether an adapter is plugged and this user may open it, and how to give
  # access when not; the program starts either way.
  "$root/scripts/adapter-access.sh" >&2 || true
fi
if [ ! -x "$exe" ]; then
  echo "$exe was not built." >&2
  exit 1
fi
exec "$exe"
