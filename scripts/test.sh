#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the full build with the window programs, its tests under a virtual X server;
#   2. the library, the simulator and the queues under AddressSanitizer + UBSan;
#   3. the same under ThreadSanitizer.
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
