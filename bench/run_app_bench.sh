#!/bin/sh
# Pages per second through the printer application beside the filter, for
# 4 x 6 in shipping labels at 203 dpi. The application runs as a server of
# its own (private state, spool and client socket, a free port of the
# loopback) with a printer whose device is a local socket that discards what
# it gets; a PWG raster job of PAGES pages goes in with the application's own
# submit, and the time runs from the submit to the printer's connection
# closing. The filter gets the same pages as an 8-bit gray CUPS raster.
#
#   bench/run_app_bench.sh [BUILD_DIR]     (default: ./build)
#   PAGES=100 bench/run_app_bench.sh build-release
set -eu

build=${1:-build}
pages=${PAGES:-50}
app=$build/src/app/kyvzplapp
filter=$build/src/filter/rastertokyvcp
raster=$build/bench/label_raster
ppd=$build/ppd/kyvz203.ppd
for f in "$app" "$filter" "$raster" "$ppd"; do
  [ -e "$f" ] || { echo "missing $f: build kyvzplapp, rastertokyvcp, label_raster and kyv_ppd" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

tmp=$(mktemp -d)
server=""
sink=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$sink" ] && kill "$sink" 2>/dev/null && wait "$sink" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# The printer: takes every connection, reads it to its end and notes the
# time and byte count in $tmp/done.<n>.
python3 - "$tmp" <<'PY' &
import socket, sys, time
d = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
open(d + "/printer.port", "w").write(str(s.getsockname()[1]))
n = 0
while True:
    c, _ = s.accept()
    n += 1
    size = 0
    while True:
        b = c.recv(1 << 16)
        if not b:
            break
        size += len(b)
    c.close()
    open(d + "/done.%d" % n, "w").write("%.6f %d\n" % (time.time(), size))
PY
sink=$!
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
while [ ! -s "$tmp/printer.port" ]; do sleep 0.05; done

export SNAP_COMMON="$tmp" TMPDIR="$tmp"
"$app" server -o server-port="$port" -o listen-hostname=localhost -o state-file="$tmp/state" \
  -o spool-directory="$tmp/spool" -o log-file="$tmp/app.log" -o log-level=warn &
server=$!
while [ ! -S "$tmp/kyvzplapp.sock" ]; do sleep 0.05; done
"$app" add -d bench -v "socket://127.0.0.1:$(cat "$tmp/printer.port")" -m kyvzpl_203 >/dev/null

"$raster" "$tmp/job.pwg" 203 "$pages" pwg
cpu() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
ticks=$(getconf CLK_TCK)

# A first job warms the server up (printer connection, caches).
"$app" submit -d bench "$tmp/job.pwg" >/dev/null
while [ ! -e "$tmp/done.1" ]; do sleep 0.02; done

cpu0=$(cpu)
t0=$(python3 -c 'import time; print("%.6f" % time.time())')
"$app" submit -d bench "$tmp/job.pwg" >/dev/null
while [ ! -e "$tmp/done.2" ]; do sleep 0.02; done
cpu1=$(cpu)
read -r t1 bytes <"$tmp/done.2"

"$raster" "$tmp/job.ras" 203 "$pages" 24
/usr/bin/time -f "%e %U %S %M" -o "$tmp/filter.time" env PPD="$ppd" "$filter" 1 bench title 1 "" "$tmp/job.ras" \
  >"$tmp/filter.zpl" 2>/dev/null
read -r fwall fuser fsys fpeak <"$tmp/filter.time"

printf "%-52s %10s %10s\n" "4 x 6 in labels at 203 dpi, $pages pages" "pages/s" "cpu ms/page"
awk -v n="$pages" -v t0="$t0" -v t1="$t1" -v c="$((cpu1 - cpu0))" -v hz="$ticks" 'BEGIN {
  printf "%-52s %10.1f %10.2f\n", "printer application (PWG raster, submit to printer)", n / (t1 - t0), c * 1000 / hz / n }'
awk -v n="$pages" -v w="$fwall" -v u="$fuser" -v s="$fsys" 'BEGIN {
  printf "%-52s %10.1f %10.2f\n", "filter rastertokyvcp (CUPS raster, whole process)", n / w, (u + s) * 1000 / n }'
echo "printer commands: application $bytes bytes, filter $(wc -c <"$tmp/filter.zpl") bytes"
