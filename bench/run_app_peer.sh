#!/bin/sh
# The printer application beside Debian's lprint (its 4-inch 203 dpi ZPL
# driver) on the same PAPPL, in one run: each runs as a server of its own
# (private state, spool and client socket, a free loopback port) whose
# printer is a local stand-in that takes every connection, reads it to its
# end and notes the time. Measured from the first submit to the last label's
# connection closing:
#
#  - JOBS one-label jobs of a 4 x 6 in gray PNG, submitted one after another;
#  - one PWG raster job of PAGES 4 x 6 in pages.
#
# Prints labels per second for both, the ratio and the aim. lprint is only
# measured here; the product never depends on it.
#
#   bench/run_app_peer.sh [BUILD_DIR]       (default: ./build)
#   JOBS=20 PAGES=20 bench/run_app_peer.sh build
set -eu

build=${1:-build}
jobs=${JOBS:-20}
pages=${PAGES:-20}
app=$build/src/app/kyvzplapp
raster=$build/bench/label_raster
for f in "$app" "$raster"; do
  [ -e "$f" ] || { echo "missing $f: build kyvzplapp and label_raster" >&2; exit 1; }
done
command -v lprint >/dev/null || { echo "lprint is not installed: no comparison" >&2; exit 0; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

tmp=$(mktemp -d)
pids=""
cleanup() {
  set +e
  for p in $pids; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

now() { python3 -c 'import time; print("%.6f" % time.time())'; }

# A 4 x 6 in label at 203 dpi as an 8-bit gray PNG: frame, bars and blocks.
python3 - "$tmp/label.png" <<'PY'
import struct, sys, zlib
w, h = 812, 1218
rows = []
for y in range(h):
    row = bytearray(b"\xff" * w)
    if y < 8 or y >= h - 8:
        row[:] = b"\x00" * w
    row[:8] = b"\x00" * 8
    row[w - 8:] = b"\x00" * 8
    if 200 <= y < 500:
        for x in range(60, 760):
            if (x * 7 // 13) % 3 == 0:
                row[x] = 0
    if 600 <= y < 1100 and (y // 20) % 2 == 0:
        for x in range(60, 60 + (y * 37) % 600):
            if (x // 6) % 2 == 0:
                row[x] = 0
    rows.append(b"\x00" + bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
png += chunk(b"pHYs", struct.pack(">IIB", 7992, 7992, 1))  # 203 dpi
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
"$raster" "$tmp/job.pwg" 203 "$pages" pwg

# start_printer DIR: the stand-in printer; leaves its port in DIR/port and,
# whenever a connection closes, DIR/labels.N for the N-th label seen so far
# (each label's print command, "^PQ", counted), holding "time bytes" of that
# moment. An application may send several jobs over one connection.
start_printer() {
  python3 - "$1" <<'PY' &
import os, socket, sys, time
d = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(d + "/port.tmp", "w").write(str(s.getsockname()[1]))
os.rename(d + "/port.tmp", d + "/port")
labels = 0
total = 0
while True:
    c, _ = s.accept()
    tail = b""
    while True:
        b = c.recv(1 << 16)
        if not b:
            break
        total += len(b)
        data = tail + b
        labels += data.count(b"^PQ") - tail.count(b"^PQ")
        tail = data[-2:]
    c.close()
    now = time.time()
    for n in range(1, labels + 1):
        if not os.path.exists(d + "/labels.%d" % n):
            open(d + "/labels.%d.tmp" % n, "w").write("%.6f %d\n" % (now, total))
            os.rename(d + "/labels.%d.tmp" % n, d + "/labels.%d" % n)
PY
  pids="$pids $!"
  while [ ! -s "$1/port" ]; do sleep 0.02; done
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

wait_for() {  # FILE SECONDS
  i=0
  while [ ! -e "$1" ]; do
    i=$((i + 1))
    [ "$i" -gt $(($2 * 50)) ] && { echo "timed out waiting for $1" >&2; return 1; }
    sleep 0.02
  done
}

# measure NAME PROGRAM DRIVER SOCKET: runs one application and leaves
# "png_labels_per_s raster_labels_per_s connections bytes" in $tmp/NAME.m
measure() {
  name=$1 prog=$2 driver=$3 sock=$4
  d="$tmp/$name"
  mkdir -p "$d/printer" "$d/spool"
  start_printer "$d/printer"
  port=$(free_port)
  # HOME too: lprint keeps its printers in the home directory.
  HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$prog" server -o server-port="$port" -o listen-hostname=localhost \
    -o log-file="$d/server.log" -o log-level=warn -o spool-directory="$d/spool" -o state-file="$d/state" \
    >"$d/server.out" 2>&1 &
  pids="$pids $!"
  wait_for "$d/$sock" 60
  HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$prog" add -d bench -v "socket://127.0.0.1:$(cat "$d/printer/port")" -m "$driver" \
    >/dev/null
  submit() { HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$prog" submit -d bench "$@" >/dev/null; }
  # One job first: the printer's connection and the caches are warm.
  submit "$tmp/label.png"
  wait_for "$d/printer/labels.1" 60
  read -r _ b0 <"$d/printer/labels.1"
  t0=$(now)
  i=0
  while [ "$i" -lt "$jobs" ]; do submit "$tmp/label.png"; i=$((i + 1)); done
  last=$((jobs + 1))
  wait_for "$d/printer/labels.$last" 120
  read -r t1 b1 <"$d/printer/labels.$last"
  png=$(awk -v n="$jobs" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')
  t0=$(now)
  submit "$tmp/job.pwg"
  last=$((jobs + 1 + pages))
  wait_for "$d/printer/labels.$last" 120
  read -r t1 b2 <"$d/printer/labels.$last"
  ras=$(awk -v n="$pages" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')
  sleep 1
  # Nothing more arrives: no label doubled.
  seen=$(ls "$d/printer" | grep -c '^labels\.[0-9]*$')
  echo "$png $ras $seen $((b2 - b1))" >"$tmp/$name.m"
}

measure ours "$app" kyvzpl_203 kyvzplapp.sock
measure peer lprint zpl_4inch-203dpi-dt lprint.sock
read -r opng oras oseen obytes <"$tmp/ours.m"
read -r ppng pras pseen pbytes <"$tmp/peer.m"
printf "\n%-46s %9s %9s %7s  %s\n" "printer application, labels per second" "ours" "lprint" "ratio" "aim"
awk -v o="$opng" -v p="$ppng" -v n="$jobs" 'BEGIN {
  printf "%-46s %9.1f %9.1f %7.2f  >= 1.5  %s\n", n " one-label PNG jobs", o, p, o / p, (o / p >= 1.5 ? "met" : "NOT met") }'
awk -v o="$oras" -v p="$pras" -v n="$pages" 'BEGIN {
  printf "%-46s %9.1f %9.1f %7.2f  >= 1.5  %s\n", "one PWG raster job of " n " pages", o, p, o / p, (o / p >= 1.5 ? "met" : "NOT met") }'
echo "labels the printer got (of $((jobs + 1 + pages))): ours $oseen, lprint $pseen; bytes of the raster job: ours $obytes, lprint $pbytes"
