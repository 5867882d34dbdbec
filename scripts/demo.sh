#!/usr/bin/env bash
# The main job: a PDF label through the real print path. CUPS's own filter
# chain (cupsfilter, Ghostscript or poppler, CUPS's raster filters, then our
# PDF stage and rastertokyvcp) turns each page into ZPL with one of our
# printer descriptions; the ZPL of the job and a PNG preview of every label,
# as the printer will print it, land in out/. Nothing is installed system-wide:
# the filters run from a private directory.
#
#   scripts/demo.sh                                   # our bundled label set
#   scripts/demo.sh my-label.pdf -o Halftone=2 -o Density=20
#   scripts/demo.sh --dpi 300 my-label.pdf            # the 300 dpi printer
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

usage() {
  echo "usage: scripts/demo.sh [--dpi 203|300|600] [LABEL.pdf] [-o NAME=VALUE]..." >&2
  exit 2
}

dpi=203
pdf=""
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || usage; options+=(-o "$2"); shift 2 ;;
    -o*) options+=(-o "${1#-o}"); shift ;;
    --dpi) [ $# -ge 2 ] || usage; dpi="$2"; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$pdf" ] || usage; pdf="$1"; shift ;;
  esac
done
case "$dpi" in 203|300|600) ;; *) usage ;; esac
if [ -n "$pdf" ]; then
  [ -r "$pdf" ] || { echo "demo: cannot read $pdf" >&2; exit 1; }
  pdf="$(cd "$(dirname "$pdf")" && pwd)/$(basename "$pdf")"
else
  pdf="$root/samples/label-set.pdf"
fi

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target rastertokyvcp kyvpdfstage zplpreview kyv_ppd

# A private server-bin: CUPS's own programs linked in, our two filters copied
# (CUPS runs only filters that are not writable by others).
work="$(mktemp -d /tmp/kyv_demo_XXXXXX)"
trap 'rm -rf "$work"' EXIT
serverbin="$(cups-config --serverbin)"
for sub in "$serverbin"/*/; do
  name="$(basename "$sub")"
  mkdir -p "$work/serverbin/$name"
  for prog in "$sub"*; do
    [ -e "$prog" ] && ln -s "$prog" "$work/serverbin/$name/"
  done
done
install -m 0755 build/src/filter/rastertokyvcp build/src/filter/kyvpdfstage "$work/serverbin/filter/"
printf 'ServerBin %s\nDataDir %s\n' "$work/serverbin" "$(cups-config --datadir)" >"$work/cups-files.conf"

out=out
mkdir -p "$out"
base="$(basename "$pdf" .pdf)"
zpl="$out/$base.zpl"
log="$out/$base.log"
rm -f "$out/$base"-[0-9][0-9][0-9][0-9].png

echo "Printing $pdf with the ${dpi} dpi printer description${options[*]:+, options: ${options[*]}}"
if ! cupsfilter -c "$work/cups-files.conf" -p "build/ppd/kyvz${dpi}.ppd" -m printer/kyv -e \
  ${options[@]+"${options[@]}"} "$pdf" >"$zpl" 2>"$log"; then
  echo "demo: the filter chain failed; its messages are in $log:" >&2
  grep -E "ERROR|WARNING" "$log" >&2 || tail -n 20 "$log" >&2
  exit 1
fi
grep -E "^(WARNING|ERROR):" "$log" >&2 || true

build/tools/zplpreview/zplpreview -o "$out/$base" "$zpl"

echo
echo "ZPL written to $zpl ($(wc -c <"$zpl") bytes); its commands, graphic data cut short:"
# Show every command but shorten the long graphic payload.
sed -E 's/(:Z64:.{40}).*/\1.../' "$zpl" | tr -d '\r' | head -n 40
echo
echo "Previews of the printed labels (what the barcode reader makes of each):"
for png in "$out/$base"-[0-9][0-9][0-9][0-9].png; do
  [ -e "$png" ] || continue
  codes="$(zbarimg -q --raw "$png" 2>/dev/null | tr '\n' ' ' || true)"
  echo "  $png${codes:+  codes: $codes}"
done
