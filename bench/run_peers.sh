#!/bin/sh
# Speed side by side with the peers, on this machine, in one run:
#
#  1. the renderer in process (Release build): a 4 x 6 in label page at 203 dpi
#     with the default Automatic halftone, 300 dpi pages to the 203 dpi printer,
#     and Automatic against the fixed threshold;
#  2. the filter as a whole process, per page of a 50-page job, beside CUPS's
#     own label filter (rastertolabel with its ZPL printer description);
#  3. the whole CUPS chain for a one-label PDF (cupsfilter with each printer
#     description's defaults), beside the same chain through rastertolabel:
#     its processor time, and where valgrind is installed the instructions
#     it executes, which a shared machine does not disturb;
#  4. the printer application beside Debian's lprint on the same PAPPL, where
#     lprint is installed: one-label PNG jobs and a multi-page raster job.
#
# Prints each figure, the peer's, their ratio and the aim. Speed aims live
# here, never in the tests. CPU figures are medians over several runs: the
# machine may be shared.
#
#   bench/run_peers.sh [BUILD_DIR]        (default: ./build, a Release build)
#   RUNS=15 bench/run_peers.sh build
set -eu

build=${1:-build}
runs=${RUNS:-11}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/kyv_bench
filter=$build/src/filter/rastertokyvcp
stage=$build/src/filter/kyvpdfstage
raster=$build/bench/label_raster
pdfgen=$build/bench/label_pdf
ppd=$build/ppd/kyvz203.ppd
cups_filter=${CUPS_LABEL_FILTER:-/usr/lib/cups/filter/rastertolabel}
cups_drv=${CUPS_SAMPLE_DRV:-/usr/share/cups/drv/sample.drv}
serverbin=${CUPS_SERVERBIN:-/usr/lib/cups}

for f in "$bench" "$filter" "$stage" "$raster" "$pdfgen" "$ppd"; do
  [ -e "$f" ] || { echo "missing $f: build the project (Release) first" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# cpu_ms RUNS CMD...: median CPU (user + system, the command and everything
# it waited for) in milliseconds, over RUNS runs; output and messages dropped.
# With CPU_PART=user, user time only.
cpu_ms() {
  python3 - "$@" <<'PY'
import os, resource, statistics, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
user_only = os.environ.get("CPU_PART") == "user"
times = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if rc != 0:
        sys.exit("failed (%d): %s" % (rc, " ".join(cmd)))
    spent = after.ru_utime - before.ru_utime
    if not user_only:
        spent += after.ru_stime - before.ru_stime
    times.append(spent)
print("%.2f" % (statistics.median(times) * 1000))
PY
}

# cpu_pair_ms RUNS CMD_A... -- CMD_B...: the same for two commands run in
# turns, so that both see the same load; prints both medians.
cpu_pair_ms() {
  python3 - "$@" <<'PY'
import resource, statistics, subprocess, sys
runs, rest = int(sys.argv[1]), sys.argv[2:]
cut = rest.index("--")
cmds = (rest[:cut], rest[cut + 1:])
times = ([], [])
for _ in range(runs):
    for which, cmd in enumerate(cmds):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if rc != 0:
            sys.exit("failed (%d): %s" % (rc, " ".join(cmd)))
        times[which].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
print("%.2f %.2f" % tuple(statistics.median(t) * 1000 for t in times))
PY
}

# row LABEL OURS PEER AIM: one line of figures with the ratio ours / peer and
# whether it meets the aim (a ratio, or "-" for none).
row() {
  awk -v l="$1" -v o="$2" -v p="$3" -v aim="$4" 'BEGIN {
    r = p > 0 ? o / p : 0
    verdict = aim == "-" ? "" : (r <= aim ? "met" : "NOT met")
    printf "%-46s %9.2f %9.2f %7.2f  %-7s %s\n", l, o, p, r, aim == "-" ? "" : "<= " aim, verdict }'
}
header() {
  printf "\n%-46s %9s %9s %7s  %s\n" "$1" "ours" "peer" "ratio" "aim"
}

# The ZPL printer description of CUPS's own sample drivers, for the peer.
peer_ppd=""
if [ -x "$cups_filter" ] && [ -r "$cups_drv" ] && command -v ppdc >/dev/null 2>&1; then
  mkdir "$tmp/ppd"
  ppdc -d "$tmp/ppd" "$cups_drv" >/dev/null 2>&1 || true
  peer_ppd=$(grep -l '^\*ModelName:.*ZPL' "$tmp"/ppd/*.ppd 2>/dev/null | head -n 1 || true)
fi

# --- 1. The renderer in process ------------------------------------------
# Google Benchmark's CPU time per page in ms, median of repetitions.
"$bench" --benchmark_filter='BM_TransCommand/(203|300)/203|BM_LabelPage/gray:./halftone:(1|11)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null >"$tmp/inproc.csv"
inproc() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.3f", $4 }' "$tmp/inproc.csv"; }
t203=$(inproc BM_TransCommand/203/203)
t300=$(inproc BM_TransCommand/300/203)
a0=$(inproc BM_LabelPage/gray:0/halftone:11)
a1=$(inproc BM_LabelPage/gray:1/halftone:11)
h0=$(inproc BM_LabelPage/gray:0/halftone:1)
h1=$(inproc BM_LabelPage/gray:1/halftone:1)
printf "\n%-46s %9s %9s\n" "renderer in process, 4 x 6 in page (CPU ms)" "measured" "aim"
awk -v a0="$a0" -v a1="$a1" -v t203="$t203" -v t300="$t300" -v h0="$h0" -v h1="$h1" 'BEGIN {
  printf "%-46s %9.2f %9s %s\n", "203 -> 203 dpi, Automatic, text and codes", a0, "<= 2.00", (a0 <= 2 ? "met" : "NOT met")
  printf "%-46s %9.2f %9s %s\n", "203 -> 203 dpi, Automatic, with grays", a1, "<= 2.00", (a1 <= 2 ? "met" : "NOT met")
  printf "%-46s %9.2f %9s %s\n", "203 -> 203 dpi, threshold (shipping label)", t203, "", ""
  printf "%-46s %9.2f %9s %s\n", "300 -> 203 dpi, threshold (shipping label)", t300, "<= 4.00", (t300 <= 4 ? "met" : "NOT met")
  printf "%-46s %9.2f %9s %s\n", "Automatic / threshold, text and codes", a0 / h0, "<= 1.30", (a0 / h0 <= 1.3 ? "met" : "NOT met")
  printf "%-46s %9.2f %9s %s\n", "Automatic / threshold, with grays", a1 / h1, "<= 1.30", (a1 / h1 <= 1.3 ? "met" : "NOT met") }'

# --- 2. The filter per page, beside rastertolabel ---------------------------
pages=50
"$raster" "$tmp/gray.ras" 203 "$pages" 8
"$raster" "$tmp/rgb.ras" 203 "$pages" 24
header "filter, 50 pages of 4 x 6 in, CPU ms per page"
if [ -n "$peer_ppd" ]; then
  "$raster" "$tmp/bits.ras" 203 "$pages" 1
  peer=$(PPD="$peer_ppd" cpu_ms "$runs" "$cups_filter" 1 bench title 1 "PageSize=w288h432" "$tmp/bits.ras")
  peer=$(awk -v c="$peer" -v n="$pages" 'BEGIN { print c / n }')
else
  peer=0
  echo "(rastertolabel or its printer description is not there: no peer figures)"
fi
for depth in gray rgb; do
  ours=$(PPD="$ppd" cpu_ms "$runs" "$filter" 1 bench title 1 "" "$tmp/$depth.ras")
  ours=$(awk -v c="$ours" -v n="$pages" 'BEGIN { print c / n }')
  label="rastertokyvcp, 8-bit gray raster"
  [ "$depth" = rgb ] && label="rastertokyvcp, 24-bit RGB raster"
  row "$label" "$ours" "$peer" -
done
# The filter's debug log appends and durably closes its file for every
# record; on a disk-backed /tmp that is most of the system time above.
user=$(CPU_PART=user PPD="$ppd" cpu_ms "$runs" "$filter" 1 bench title 1 "" "$tmp/gray.ras")
user=$(awk -v c="$user" -v n="$pages" 'BEGIN { print c / n }')
row "rastertokyvcp, 8-bit gray, user time only" "$user" "$peer" -

# --- 3. The whole CUPS chain for a label PDF --------------------------------
# cupsfilter with a private server directory: CUPS's own programs, and this
# build's filter and first stage, as the spooler would run them.
mkdir -p "$tmp/serverbin/filter"
for dir in "$serverbin"/*/; do
  name=$(basename "$dir")
  mkdir -p "$tmp/serverbin/$name"
  for prog in "$dir"*; do ln -sf "$prog" "$tmp/serverbin/$name/"; done
done
rm -f "$tmp/serverbin/filter/rastertokyvcp" "$tmp/serverbin/filter/kyvpdfstage"
cp "$filter" "$stage" "$tmp/serverbin/filter/"
printf 'ServerBin %s\nDataDir /usr/share/cups\n' "$tmp/serverbin" >"$tmp/cups-files.conf"
"$pdfgen" "$tmp/label.pdf" 4 6 1

# chain_instructions DIR CUPSFILTER_ARGS...: the instructions, in millions,
# that one cupsfilter run executes in user space, with every filter and tool
# it starts; prints nothing when the run fails.
chain_instructions() {
  out=$1
  shift
  mkdir -p "$out"
  valgrind -q --tool=callgrind --trace-children=yes --callgrind-out-file="$out/run.%p" \
    cupsfilter -c "$tmp/cups-files.conf" -m printer/bench -e "$@" >/dev/null 2>&1 || return 0
  awk '/^summary:/ { n += $2 } END { if (n > 0) printf "%.1f\n", n / 1e6 }' "$out"/run.*
}
header "CUPS chain, one 4 x 6 in label PDF, CPU ms"
if [ -n "$peer_ppd" ]; then
  set -- $(cpu_pair_ms "$runs" cupsfilter -c "$tmp/cups-files.conf" -p "$ppd" -m printer/bench -e "$tmp/label.pdf" \
    -- cupsfilter -c "$tmp/cups-files.conf" -p "$peer_ppd" -m printer/bench -e -o PageSize=w288h432 "$tmp/label.pdf")
  ours=$1 peer=$2
  row "cupsfilter, printer descriptions' defaults" "$ours" "$peer" 0.9
  # Processor time on a shared machine moves by a third from run to run;
  # the instructions the chain executes do not. Counted in user space (the
  # kernel's share, such as the filter log's syncs, is left out).
  if command -v valgrind >/dev/null 2>&1; then
    set -- $(chain_instructions "$tmp/ir-ours" -p "$ppd" "$tmp/label.pdf") \
      $(chain_instructions "$tmp/ir-peer" -p "$peer_ppd" -o PageSize=w288h432 "$tmp/label.pdf")
    [ $# -eq 2 ] && row "the same, millions of instructions (callgrind)" "$1" "$2" 0.9
  fi
else
  ours=$(cpu_ms "$runs" cupsfilter -c "$tmp/cups-files.conf" -p "$ppd" -m printer/bench -e "$tmp/label.pdf")
  row "cupsfilter, printer description's defaults" "$ours" 0 -
fi

# --- 4. The printer application beside lprint -------------------------------
if [ -x "$build/src/app/kyvzplapp" ] && command -v lprint >/dev/null 2>&1; then
  sh "$here/run_app_peer.sh" "$build"
else
  echo
  echo "printer application: lprint is not installed (or kyvzplapp not built), no comparison"
fi
