#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the full build with the window programs, its tests under a virtual X server;
#   2. the library, the simulator and the queues under AddressSanitizer + UBSan;
#   3. the same under ThreadSanitizer;
#   4. the send-list reader fuzzed for about a minute (libFuzzer with
#      AddressSanitizer + UBSan, built with clang): a crash, a leak or a hang
#      fails the run.
# The sanitizer builds build only the programs of the tests they run (label
# "sanitize", target lin_sanitize_tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

echo "== build"
# Line tables only: enough for the sanitizers' and the tests' reports, and
# much quicker to compile and link than full debug information.
"$root/scripts/build.sh" "$root/build" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
echo "== tests"
(cd "$root/build" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$jobs")

echo "== tests under AddressSanitizer"
"$root/scripts/build.sh" --target lin_sanitize_tests "$root/build-asan" -DLIN_SANITIZE=address -DLIN_BUILD_GUI=OFF -DLIN_BUILD_BENCH=OFF \
   -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" -L sanitize)

echo "== tests under ThreadSanitizer"
"$root/scripts/build.sh" --target lin_sanitize_tests "$root/build-tsan" -DLIN_SANITIZE=thread -DLIN_BUILD_GUI=OFF -DLIN_BUILD_BENCH=OFF \
   -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j"$jobs" -L sanitize)

echo "== fuzzing the send-list reader"
if command -v clang++ >/dev/null 2>&1; then
  cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
     -DLIN_SANITIZE=address -DLIN_BUILD_FUZZ=ON -DLIN_BUILD_GUI=OFF -DLIN_BUILD_BENCH=OFF \
     -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  cmake --build "$root/build-fuzz" -j"$jobs" --target fuzz_send_list
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  # Inputs up to 1 MiB reach nesting far deeper than the parser follows.
  # The target's scratch files go to memory where it can, and a small
  # quarantine keeps the allocator from mapping fresh pages for every input:
  # both only make it run more inputs in its minute.
  scratch=/tmp
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:max_malloc_fill_size=0:quarantine_size_mb=16 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    "$root/build-fuzz/fuzz/fuzz_send_list" -max_len=1048576 -max_total_time=60 -timeout=30 \
    -rss_limit_mb=4096 -artifact_prefix="$root/build-fuzz/" -print_final_stats=1 \
    "$corpus" "$root/fuzz/send_list_corpus"
else
  echo "clang++ is missing (scripts/install-deps.sh installs it): not fuzzed"
fi
