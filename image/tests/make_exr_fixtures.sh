#!/usr/bin/env bash
# make_exr_fixtures.sh DIR: OpenEXR files written by astcenc and the OpenEXR
# tools: scan lines, tiles of one level, mip-mapped and rip-mapped tiles in
# several compressions, and a file of two parts.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
# astcenc decodes with the HDR profile into half floats, ZIP-compressed.
astcenc -ch "$tmp/rgba.png" "$tmp/rgba.astc" 6x6 -fast -silent >/dev/null
astcenc -dh "$tmp/rgba.astc" astc.exr -silent >/dev/null
exrmaketiled -o -t 16 16 -z piz astc.exr tiled-piz.exr
exrmaketiled -m -t 16 8 -z rle astc.exr mipmap-rle.exr
exrmaketiled -r -t 32 32 -z none astc.exr ripmap.exr
exrmultipart -combine -i tiled-piz.exr astc.exr -o two-parts.exr >/dev/null
