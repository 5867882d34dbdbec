#!/bin/sh
# The printer application beside Debian's lprint (its 4-inch 203 dpi ZPL
# driver) on the same PAPPL, in one run: each runs as a server of its own
# (private state, spool and client socket, a free loopback port) whose
# printer is a local stand-in that takes every connection, reads it to its
# end and notes the time; it answers the status queries ~HQES and ~HS as a
# ready printer does (SILENT=1: never, as a printer that does not answer
# them; the first job learns that and later jobs do not ask). Measured from
# the first submit to the last label's connection closing, in rounds that
# take turns between the two, so that both see the same load:
#
#  - JOBS one-label jobs of a 4 x 6 in gray PNG, by each program's own
#    submit command, one after another, and by one IPP client that sends each
#    job once the printer has the label before it;
#  - one PWG raster job of PAGES 4 x 6 in gray pages, the same two ways.
#
# The submit command is a process per job, mostly spent loading the libraries
# both programs share: it is a part of the time of both sides alike. The IPP
# client leaves each server's own work per job, from the request to the
# printer's last byte. (A client that sends the jobs without waiting, as a
# spooler does, crashes lprint: PAPPL 1.3 starts a queued job twice.)
#
# Prints labels per second for both, the ratio and the aim, per round and
# the median of ROUNDS rounds; each server's processor time per label; and
# each server's peak memory for one 4 x 6 in gray PNG job and for one gray
# PWG page, measured first on the fresh server (the peak resident size, and
# what it grew over the idle server). lprint is only measured here; the
# product never depends on it.
#
#   bench/run_app_peer.sh [BUILD_DIR]       (default: ./build)
#   JOBS=20 PAGES=20 ROUNDS=5 bench/run_app_peer.sh build
#   KEEP=1 keeps the servers' logs and the printers' records
#   SILENT=1: a stand-in printer that never answers status queries
set -eu

build=${1:-build}
jobs=${JOBS:-20}
pages=${PAGES:-20}
rounds=${ROUNDS:-5}
app=$build/src/app/kyvzplapp
raster=$build/bench/label_raster
for f in "$app" "$raster"; do
  [ -e "$f" ] || { echo "missing $f: build kyvzplapp and label_raster" >&2; exit 1; }
done
command -v lprint >/dev/null || { echo "lprint is not installed: no comparison" >&2; exit 0; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }

tmp=$(mktemp -d)
# The processes started here, one a line (some start in subshells).
: >"$tmp/pids"
cleanup() {
  set +e
  for p in $(cat "$tmp/pids"); do
    kill "$p" 2>/dev/null || continue
    # A child is waited for; one started in a subshell is watched.
    wait "$p" 2>/dev/null || true
    i=0
    while kill -0 "$p" 2>/dev/null && [ "$i" -lt 200 ]; do
      sleep 0.05
      i=$((i + 1))
    done
  done
  if [ -n "${KEEP:-}" ]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT INT TERM

now() { date +%s.%N; }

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
"$raster" "$tmp/page.pwg" 203 1 pwg

# The IPP client: COUNT Print-Jobs of FILE over one connection to PORT, each
# sent once the printer in DIR has every label before it (LABELS a job, after
# label FIRST); prints the time of its first request. It gives up when the
# server (PID) ends or a label does not come within two minutes.
cat >"$tmp/client.py" <<'PY'
import http.client, os, struct, sys, time
port, path, count, first, per, d, pid = sys.argv[1:3] + [int(a) for a in sys.argv[3:6]] + sys.argv[6:8]
kind = "image/png" if path.endswith(".png") else "image/pwg-raster"
document = open(path, "rb").read()
def attr(tag, name, value):
    return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(value)) + value.encode()
def alive():
    try:
        os.kill(int(pid), 0)
        return True
    except OSError:
        return False
conn = http.client.HTTPConnection("localhost", int(port))
start = time.time()
for i in range(count):
    body = struct.pack(">BBHI", 2, 0, 2, i + 1) + b"\x01" + attr(0x47, "attributes-charset", "utf-8")
    body += attr(0x48, "attributes-natural-language", "en")
    body += attr(0x45, "printer-uri", "ipp://localhost:%s/ipp/print/bench" % port)
    body += attr(0x42, "requesting-user-name", "bench") + attr(0x49, "document-format", kind) + b"\x03"
    try:
        conn.request("POST", "/ipp/print/bench", body + document, {"Content-Type": "application/ipp"})
        reply = conn.getresponse().read()
    except OSError as e:
        sys.exit("job %d not sent: %s" % (i + 1, e))
    if len(reply) < 4 or struct.unpack(">H", reply[2:4])[0] >= 0x100:
        sys.exit("job %d refused" % (i + 1))
    label = "%s/labels.%d" % (d, first + (i + 1) * per)
    end = time.time() + 120
    while not os.path.exists(label):
        if time.time() > end or not alive():
            sys.exit("no " + label)
        time.sleep(0.0005)
print("%.6f" % start)
PY

# start_printer DIR: the stand-in printer; leaves its port in DIR/port and,
# whenever a connection closes, DIR/labels.N for the N-th label seen so far
# (each label's print command, "^PQ", counted), holding "time bytes" of that
# moment. An application may send several jobs over one connection. It
# answers the status queries ~HQES and ~HS at once as a ready printer does,
# or never with SILENT=1.
start_printer() {
  python3 - "$1" "${SILENT:-0}" <<'PY' &
import os, socket, sys, threading, time
d, silent = sys.argv[1], sys.argv[2] == "1"
errors = (b"\x02\r\n  PRINTER STATUS\r\n   ERRORS:         0 00000000 00000000 \r\n"
          b"   WARNINGS:       0 00000000 00000000 \r\n\x03\r\n")
host = (b"\x02" b"030,0,0,1218,000,0,0,0,000,0,0,0\x03\r\n\x02" b"001,0,0,0,0,2,6,0,00000000,1,000\x03\r\n"
        b"\x02" b"1234,0\x03\r\n")
lock = threading.Lock()
seen = {"labels": 0, "written": 0, "bytes": 0}
def serve(c):
    tail, labels, size = b"", 0, 0
    while True:
        b = c.recv(1 << 16)
        if not b:
            break
        size += len(b)
        data = tail + b
        count = lambda what: data.count(what) - tail.count(what)
        labels += count(b"^PQ")
        if not silent:
            c.sendall(errors * count(b"~HQES") + host * count(b"~HS"))
        tail = data[-4:]
    c.close()
    with lock:
        seen["labels"] += labels
        seen["bytes"] += size
        now = time.time()
        for n in range(seen["written"] + 1, seen["labels"] + 1):
            open(d + "/labels.%d.tmp" % n, "w").write("%.6f %d\n" % (now, seen["bytes"]))
            os.rename(d + "/labels.%d.tmp" % n, d + "/labels.%d" % n)
        seen["written"] = seen["labels"]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(d + "/port.tmp", "w").write(str(s.getsockname()[1]))
os.rename(d + "/port.tmp", d + "/port")
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
PY
  echo "$!" >>"$tmp/pids"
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

# The server's processor time in clock ticks, and a line of its status.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# start_server NAME: (again) the server of NAME, on its port, with its state.
start_server() {
  d="$tmp/$1"
  prog=$(cat "$d/prog")
  # HOME too: lprint keeps its printers in the home directory.
  HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$prog" server -o server-port="$(cat "$d/ipp_port")" \
    -o listen-hostname=localhost -o log-file="$d/server.log" -o log-level=warn -o spool-directory="$d/spool" \
    -o state-file="$d/state" >>"$d/server.out" 2>&1 &
  echo "$!" >>"$tmp/pids"
  echo "$!" >"$d/pid"
  wait_for "$d/$(cat "$d/sock")" 60
}

# start_app NAME PROGRAM DRIVER SOCKET: a server and its printer "bench";
# NAME's directory keeps its program, pid, port and label count.
start_app() {
  d="$tmp/$1"
  mkdir -p "$d/printer" "$d/spool"
  echo "$2" >"$d/prog"
  echo "$4" >"$d/sock"
  free_port >"$d/ipp_port"
  echo 0 >"$d/labels"
  start_printer "$d/printer"
  start_server "$1"
  HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$2" add -d bench -v "socket://127.0.0.1:$(cat "$d/printer/port")" \
    -m "$3" >/dev/null
}

# send NAME HOW FILE COUNT LABELS: COUNT jobs of FILE by the program's
# submit command (HOW "submit") or by the IPP client (HOW "ipp"); waits for
# LABELS more labels and prints "labels_per_second server_ms_per_label", or
# "x x" when the server ended meanwhile (it is started again).
send() {
  name=$1 how=$2 file=$3 count=$4 more=$5
  d="$tmp/$name"
  prog=$(cat "$d/prog")
  pid=$(cat "$d/pid")
  first=$(cat "$d/labels")
  last=$((first + more))
  c0=$(cpu_ticks "$pid")
  ok=1
  if [ "$how" = submit ]; then
    t0=$(now)
    i=0
    while [ "$i" -lt "$count" ] && kill -0 "$pid" 2>/dev/null; do
      HOME="$d" SNAP_COMMON="$d" TMPDIR="$d" "$prog" submit -d bench "$file" >/dev/null 2>&1 || ok=0
      i=$((i + 1))
    done
  else
    t0=$(python3 "$tmp/client.py" "$(cat "$d/ipp_port")" "$file" "$count" "$first" $((more / count)) \
      "$d/printer" "$pid" 2>>"$d/client.err") || ok=0
  fi
  i=0
  while [ "$ok" = 1 ] && [ ! -e "$d/printer/labels.$last" ]; do
    i=$((i + 1))
    if [ "$i" -gt 6000 ] || ! kill -0 "$pid" 2>/dev/null; then ok=0; fi
    sleep 0.02
  done
  if [ "$ok" = 0 ] || ! kill -0 "$pid" 2>/dev/null; then
    # What did arrive is counted on; the round is not.
    ls "$d/printer" | grep -c '^labels\.[0-9]*$' >"$d/labels" || true
    echo $(($(cat "$d/crashes" 2>/dev/null || echo 0) + 1)) >"$d/crashes"
    kill "$pid" 2>/dev/null || true
    start_server "$name"
    echo "x x"
    return
  fi
  read -r t1 _ <"$d/printer/labels.$last"
  echo "$last" >"$d/labels"
  # The job's end follows its last byte: the processor time settles.
  sleep 0.3
  c1=$(cpu_ticks "$pid")
  awk -v n="$more" -v a="$t0" -v b="$t1" -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f %.2f\n", n / (b - a), c * 1000 / hz / n }'
}

# peak NAME FILE: the server's peak resident size while it prints one job
# of FILE, in KiB, after a reset of the peak to what is resident now.
peak() {
  d="$tmp/$1"
  pid=$(cat "$d/pid")
  echo 5 >"/proc/$pid/clear_refs"
  send "$1" ipp "$2" 1 1 >/dev/null
  status_kib "$pid" VmHWM
}

start_app ours "$app" kyvzpl_203 kyvzplapp.sock
start_app peer lprint zpl_4inch-203dpi-dt lprint.sock
for name in ours peer; do
  pid=$(cat "$tmp/$name/pid")
  idle=$(status_kib "$pid" VmRSS)
  echo "$idle $(peak "$name" "$tmp/label.png") $(peak "$name" "$tmp/page.pwg")" >"$tmp/$name.memory"
done

r=1
while [ "$r" -le "$rounds" ]; do
  for name in ours peer; do
    {
      send "$name" submit "$tmp/label.png" "$jobs" "$jobs"
      send "$name" ipp "$tmp/label.png" "$jobs" "$jobs"
      send "$name" submit "$tmp/job.pwg" 1 "$pages"
      send "$name" ipp "$tmp/job.pwg" 1 "$pages"
    } | tr '\n' ' ' >"$tmp/$name.round.$r"
  done
  r=$((r + 1))
done
sleep 1

python3 - "$tmp" "$rounds" "$jobs" "$pages" "${SILENT:-0}" <<'PY'
import os, statistics, sys
tmp, rounds, jobs, pages, silent = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5] == "1"
def figures(name, r):
    v = [None if x == "x" else float(x) for x in open("%s/%s.round.%d" % (tmp, name, r)).read().split()]
    return v[0::2], v[1::2]  # labels per second, server ms per label
cases = ["%s one-label PNG jobs, own submit" % jobs, "%s one-label PNG jobs, IPP client" % jobs,
         "one PWG job of %s pages, own submit" % pages, "one PWG job of %s pages, IPP client" % pages]
rows = {c: [] for c in cases}
for r in range(1, rounds + 1):
    (o, ocpu), (p, pcpu) = figures("ours", r), figures("peer", r)
    for i, c in enumerate(cases):
        whole = o[i] is not None and p[i] is not None
        rows[c].append((o[i], p[i], o[i] / p[i] if whole else None, ocpu[i], pcpu[i]))
def show(v, form):
    return "-" if v is None else form % v
print("\nprinter application beside lprint, %d rounds taking turns" % rounds)
print("%-42s %s" % ("labels per second (ours / lprint / ratio)", "  ".join("round %d" % (r + 1) for r in range(rounds))))
for c in cases:
    print("%-42s %s" % (c, "  ".join("%s/%s/%s" % (show(a, "%.0f"), show(b, "%.0f"), show(q, "%.2f"))
                                       for a, b, q, _, _ in rows[c])))
print("\n%-42s %8s %8s %7s  %-6s %s" % ("median of the rounds", "ours", "lprint", "ratio", "aim",
                                        "server ms per label, ours / lprint"))
for c in cases:
    whole = [x for x in rows[c] if x[2] is not None]
    if not whole:
        print("%-42s no round without a crash" % c)
        continue
    o, p, q, oc, pc = (statistics.median(x[i] for x in whole) for i in range(5))
    print("%-42s %8.1f %8.1f %7.2f  >= 1.5 %-8s %.2f / %.2f" % (c, o, p, q, "met" if q >= 1.5 else "NOT met", oc, pc))
print("\npeak resident memory of the server, KiB (grown over the idle server)")
for name, label in (("ours", "ours"), ("peer", "lprint")):
    idle, png, pwg = (int(x) for x in open("%s/%s.memory" % (tmp, name)).read().split())
    print("  %-7s idle %6d; one 4 x 6 in gray PNG job %6d (+%d); one gray PWG page %6d (+%d)"
          % (label, idle, png, png - idle, pwg, pwg - idle))
expected = 2 + rounds * 2 * (int(jobs) + int(pages))
seen, crashes = {}, {}
for n in ("ours", "peer"):
    seen[n] = len([f for f in os.listdir("%s/%s/printer" % (tmp, n)) if f.startswith("labels.") and f[7:].isdigit()])
    path = "%s/%s/crashes" % (tmp, n)
    crashes[n] = int(open(path).read()) if os.path.exists(path) else 0
print("labels the printer got (of %d): ours %d, lprint %d" % (expected, seen["ours"], seen["peer"]))
if silent:
    print("(a silent printer: lprint's submit command asks an idle printer for its state and waits ten seconds "
          "for the answer; its own-submit figures say that, not its speed)")
for n, label in (("ours", "ours"), ("peer", "lprint")):
    if crashes[n]:
        print("%s: the server ended or lost labels in %d measurements, left out above (started again each time)"
              % (label, crashes[n]))
PY
