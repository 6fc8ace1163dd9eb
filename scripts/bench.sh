#!/usr/bin/env bash
# Builds and runs every benchmark under bench/: each executable named bench_*
# in <build>/bench/*/. They print their figures; none of them is a test.
#   scripts/bench.sh [build-folder]     (default: build)
# The benchmarks run against the simulated adapter (its folder first on the
# library path), since they measure without hardware.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$dir" -DLIN_BUILD_BENCH=ON
export LD_LIBRARY_PATH="$dir/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# Window benchmarks need an X server: a virtual one when none is there.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  runner=(xvfb-run -a -s "-screen 0 1600x1000x24")
fi
status=0
found=0
for exe in "$dir"/bench/*/bench_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  if ! "${runner[@]}" "$exe"; then
    echo "!! $(basename "$exe") failed" >&2
    status=1
  fi
  echo
done
if [ "$found" -eq 0 ]; then
  echo "no benchmarks found under $dir/bench" >&2
fi
exit $status
