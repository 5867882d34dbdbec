#!/bin/sh
# Times the filter on a job of 4 x 6 in shipping labels: raster at 203 dpi and
# at 300 dpi for the 203 dpi printer, 50 pages each, plus a 200-page job to
# show that memory stays flat, and the same 4 x 6 in pages with "Render From
# PDF" (each page rendered again by pdftoppm; the peak includes the tools),
# and a PDF of 100 x 100 in pages on those labels, which is never rendered at
# its own size. Prints milliseconds per page (CPU and wall
# clock), peak memory and bytes of ZPL per label. When CUPS's own label filter
# is installed, the same pages (as the one-bit raster it reads) go through it
# with its ZPL printer description, and the ratios are printed.
#
#   bench/run_filter_bench.sh [BUILD_DIR]     (default: ./build)
#   PAGES=20 bench/run_filter_bench.sh build-release
set -eu

build=${1:-build}
pages=${PAGES:-50}
long_pages=${LONG_PAGES:-200}
filter=$build/src/filter/rastertokyvcp
stage=$build/src/filter/kyvpdfstage
raster=$build/bench/label_raster
pdfgen=$build/bench/label_pdf
ppd=$build/ppd/kyvz203.ppd
cups_filter=${CUPS_LABEL_FILTER:-/usr/lib/cups/filter/rastertolabel}
cups_drv=${CUPS_SAMPLE_DRV:-/usr/share/cups/drv/sample.drv}

for f in "$filter" "$stage" "$raster" "$pdfgen" "$ppd"; do
  [ -e "$f" ] || { echo "missing $f: build the targets rastertokyvcp, kyvpdfstage, label_raster, label_pdf and kyv_ppd" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (package: time)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
# The job id of the "Render From PDF" runs. They go through a job as the
# spooler starts it: the PDF stage keeps the job's PDF ($KYV_JOB_PDF) under
# the name of this run, and the filter, started by the same shell, takes it.
pdf_job=$((900000 + $$ % 90000))
printf '%s\n' '#!/bin/sh' \
  '"$KYV_STAGE" "$1" "$2" "$3" "$4" "$5" "$KYV_JOB_PDF" >/dev/null || exit 1' \
  '"$KYV_FILTER" "$@"' 'exit $?' >"$tmp/pdfjob"
chmod +x "$tmp/pdfjob"
export KYV_STAGE="$stage" KYV_FILTER="$filter"

# measure NAME PAGES PPD RASTER_FILE FILTER [JOB OPTIONS]: runs the filter
# once and leaves "cpu_ms wall_ms peak_kib out_bytes" in $tmp/NAME.m
measure() {
  name=$1 n=$2 p=$3 in=$4 prog=$5 job=${6:-1} opts=${7:-}
  PPD=$p /usr/bin/time -v -o "$tmp/$name.time" "$prog" "$job" bench title 1 "$opts" "$in" >"$tmp/$name.zpl" 2>"$tmp/$name.err" ||
    { echo "$name: the filter failed" >&2; cat "$tmp/$name.err" >&2; exit 1; }
  awk -v bytes="$(wc -c <"$tmp/$name.zpl")" '
    /User time/ { u = $NF } /System time/ { s = $NF }
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); w = 0; for (i = 1; i <= n; ++i) w = w * 60 + t[i] }
    /Maximum resident set size/ { m = $NF }
    END { printf "%.1f %.1f %d %d\n", (u + s) * 1000, w * 1000, m, bytes }' "$tmp/$name.time" >"$tmp/$name.m"
}

# report NAME PAGES LABEL
report() {
  read -r cpu wall peak bytes <"$tmp/$2.m"
  awk -v label="$1" -v n="$3" -v cpu="$cpu" -v wall="$wall" -v peak="$peak" -v bytes="$bytes" 'BEGIN {
    printf "%-44s %8.2f %8.2f %9.1f %10.0f\n", label, cpu / n, wall / n, peak / 1024, bytes / n }'
}

printf "%-44s %8s %8s %9s %10s\n" "job" "cpu ms" "wall ms" "peak MiB" "ZPL B"
printf "%-44s %8s %8s %9s %10s\n" "" "/page" "/page" "" "/label"

"$raster" "$tmp/r203.ras" 203 "$pages"
measure ours203 "$pages" "$ppd" "$tmp/r203.ras" "$filter"
report "rastertokyvcp, raster 203 dpi, $pages pages" ours203 "$pages"

"$raster" "$tmp/r300.ras" 300 "$pages"
measure ours300 "$pages" "$ppd" "$tmp/r300.ras" "$filter"
rm -f "$tmp/r300.ras"
report "rastertokyvcp, raster 300 dpi, $pages pages" ours300 "$pages"

"$raster" "$tmp/long.ras" 203 "$long_pages"
measure long "$long_pages" "$ppd" "$tmp/long.ras" "$filter"
rm -f "$tmp/long.ras"
report "rastertokyvcp, raster 203 dpi, $long_pages pages" long "$long_pages"

# Render From PDF: each run's copy of the PDF goes with the run.
"$raster" "$tmp/r203.ras" 203 "$pages"
"$pdfgen" "$tmp/labels.pdf" 4 6 "$pages"
export KYV_JOB_PDF="$tmp/labels.pdf"
measure pdf203 "$pages" "$ppd" "$tmp/r203.ras" "$tmp/pdfjob" "$pdf_job" PdfPreprocess=1
grep -q WARNING "$tmp/pdf203.err" && { echo "Render From PDF refused the labels:" >&2; cat "$tmp/pdf203.err" >&2; exit 1; }
report "Render From PDF, 4 x 6 in at 203 dpi, $pages pages" pdf203 "$pages"
"$pdfgen" "$tmp/huge.pdf" 100 100 3
"$raster" "$tmp/r3.ras" 203 3
export KYV_JOB_PDF="$tmp/huge.pdf"
measure pdfhuge 3 "$ppd" "$tmp/r3.ras" "$tmp/pdfjob" "$pdf_job" PdfPreprocess=1
report "Render From PDF, 100 x 100 in PDF, 3 pages" pdfhuge 3
rm -f "$tmp/r203.ras" "$tmp/r3.ras" "$tmp/labels.pdf" "$tmp/huge.pdf"

page_mib=$(awk 'BEGIN { printf "%.1f", 812 * 1218 * 3 / 1048576 }')
read -r _ _ peak50 _ <"$tmp/ours203.m"
read -r _ _ peak200 _ <"$tmp/long.m"
awk -v a="$peak50" -v b="$peak200" -v page="$page_mib" -v n="$pages" -v m="$long_pages" 'BEGIN {
  printf "peak memory: %.1f MiB over %d pages, %.1f MiB over %d pages (aim: at most 3 x %.1f + 16 = %.1f MiB, flat)\n",
         a / 1024, n, b / 1024, m, page, 3 * page + 16 }'

if [ -x "$cups_filter" ] && [ -r "$cups_drv" ] && command -v ppdc >/dev/null 2>&1; then
  mkdir "$tmp/ppd"
  ppdc -d "$tmp/ppd" "$cups_drv" >/dev/null 2>&1 || true
  # CUPS's sample drivers include one ZPL label printer; find it by its model name.
  cups_ppd=$(grep -l '^\*ModelName:.*ZPL' "$tmp"/ppd/*.ppd 2>/dev/null | head -n 1 || true)
  if [ -n "$cups_ppd" ] && [ -r "$cups_ppd" ]; then
    "$raster" "$tmp/k203.ras" 203 "$pages" 1
    measure cups203 "$pages" "$cups_ppd" "$tmp/k203.ras" "$cups_filter"
    report "rastertolabel (1-bit raster 203), $pages pages" cups203 "$pages"
    read -r ocpu owall _ obytes <"$tmp/ours203.m"
    read -r ccpu cwall _ cbytes <"$tmp/cups203.m"
    awk -v oc="$ocpu" -v ow="$owall" -v ob="$obytes" -v cc="$ccpu" -v cw="$cwall" -v cb="$cbytes" 'BEGIN {
      printf "ratio rastertokyvcp / rastertolabel: cpu %.2f, wall %.2f, ZPL bytes %.3f\n",
             oc / (cc > 0 ? cc : 1), ow / (cw > 0 ? cw : 1), ob / (cb > 0 ? cb : 1) }'
  else
    echo "rastertolabel: no ZPL printer description could be made from $cups_drv"
  fi
else
  echo "rastertolabel: not installed, no comparison"
fi
