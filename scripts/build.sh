#!/usr/bin/env bash
# Configures and builds one build folder: everything, or with --target only
# those targets and what they need (--target may be given several times).
#   scripts/build.sh [--target NAME]... [build-folder] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
while [ "${1:-}" = "--target" ]; do
  targets+=(--target "$2")
  shift 2
done
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
