#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds twice (the optimised
# Release build that users install, and a Debug build with AddressSanitizer
# and UBSan) and runs every test in both. The sanitizer build also prints the
# bundled label set with the Release build's filter and its own: the labels
# must not depend on how the driver was compiled. Then it builds the Debian
# packages and checks them installed (scripts/check-packages.sh, which leaves
# nothing installed; KYV_SKIP_PACKAGE_CHECK=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKYV_SANITIZE=ON -DKYV_BUILD_BENCH=OFF \
  -DKYV_REFERENCE_BUILD="$PWD/build"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ "${KYV_SKIP_PACKAGE_CHECK:-0}" != 1 ]; then
  scripts/check-packages.sh
fi
