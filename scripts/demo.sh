#!/usr/bin/env bash
# The main job: installs what is missing, builds, draws a 4 x 6 in shipping
# label as a CUPS raster, converts it to ZPL with the 203 dpi printer
# description and renders the ZPL back to a PNG preview.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target rastertokyvcp mkraster zplpreview kyv_ppd

out=out
mkdir -p "$out"
raster="$out/sample-label.ras"
zpl="$out/sample-label.zpl"

build/tools/mkraster/mkraster -o "$raster" --pattern label --size 4x6in --dpi 203 --copies 1

# The spooler's calling convention: job-id user title copies options [file].
PPD=build/ppd/kyvz203.ppd build/src/filter/rastertokyvcp \
  1 "$(id -un)" "sample label" 1 "Halftone=3 Density=15" "$raster" >"$zpl"

build/tools/zplpreview/zplpreview -o "$out/sample-label" "$zpl"

echo
echo "ZPL written to $zpl ($(wc -c <"$zpl") bytes); its commands, graphic data cut short:"
# Show every command but shorten the long graphic payload.
sed -E 's/(:Z64:.{40}).*/\1.../' "$zpl" | tr -d '\r'
echo
echo "Preview of the printed label: $out/sample-label-0001.png"
