#!/usr/bin/env bash
# Configures and builds one build folder: everything, or with --target only
# that target and what it needs.
#   scripts/build.sh [--target NAME] [build-folder] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=()
if [ "${1:-}" = "--target" ]; then
  target=(--target "$2")
  shift 2
fi
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${target[@]}"
