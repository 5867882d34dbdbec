#!/usr/bin/env bash
# Runs one libFuzzer target of a KYV_FUZZ build for a while, with a scratch
# corpus seeded from the repository's, and prints the number of runs.
#
#   tests/fuzz/run.sh BUILD_DIR TARGET [SECONDS]      e.g. build-fuzz filter 1200
#
# Findings land in BUILD_DIR/fuzz-work/TARGET/artifacts; copy each crashing
# input into the target's corpus folder once it is fixed.
#
# The filter deletes and writes /tmp/zaviv.log on every run; its entry moves
# itself into a private /tmp first (keeping the source and build trees
# reachable wherever they are), so other jobs and tests keep their log.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
target="$2"
seconds="${3:-1200}"

case "$target" in
  log_config) binary="$build/tests/log/log_config_fuzz"; seeds="$here/../log/corpus/config" ;;
  *) binary="$build/tests/fuzz/${target}_fuzz"; seeds="$here/corpus/$target" ;;
esac
[ -x "$binary" ] || { echo "no fuzz executable $binary (configure with -DKYV_FUZZ=ON and clang)" >&2; exit 2; }

work="$build/fuzz-work/$target"
mkdir -p "$work/corpus" "$work/artifacts"
# libcups sizes a line buffer from a raster header's bytes per line before
# the filter can look at the header: up to 4 GiB of address space that is
# never touched. The single-allocation limit is raised above it so that only
# memory really used (rss_limit_mb) counts as a finding.
cmd=(nice -n 15 "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=8192 -timeout=10
     -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds")

# Leaks inside the libraries we call (lsan.supp says which) are not ours.
LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" "${cmd[@]}" 2>&1 | tee "$work/log"
grep -E 'stat::number_of_executed_units|^Done [0-9]+ runs' "$work/log" || true
