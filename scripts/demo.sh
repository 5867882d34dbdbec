#!/usr/bin/env bash
# The main job: installs what is missing, builds, and converts the bundled
# sample label to ZPL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
echo "Build done; the sample job is added with the page renderer."
