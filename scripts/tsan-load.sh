#!/usr/bin/env bash
# The printer application's load test in a ThreadSanitizer build of its own
# (build-tsan): many clients and printers at once, and any report of a data
# race or a lock-order inversion outside PAPPL fails the run. Not part of
# scripts/test.sh: a third build would not fit CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build build-tsan -j "$(nproc 2>/dev/null || echo 2)" --target kyvzplapp app_load_test

# The tests run with a /tmp of their own: the reports go to the build tree.
reports="$root/build-tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# A long history, so that the earlier access of a race has its stack and
# the suppressions can recognise PAPPL's own.
TSAN_OPTIONS="log_path=$reports/report suppressions=$root/tests/app/tsan.supp second_deadlock_stack=1 history_size=7" \
  build-tsan/tests/app/app_load_test
if compgen -G "$reports/report.*" > /dev/null && grep -q "WARNING: ThreadSanitizer" "$reports"/report.*; then
  grep -h "SUMMARY: ThreadSanitizer" "$reports"/report.* | sort | uniq -c >&2
  echo "tsan-load: ThreadSanitizer reported the above; the reports are in $reports" >&2
  exit 1
fi
echo "tsan-load: no ThreadSanitizer report"
