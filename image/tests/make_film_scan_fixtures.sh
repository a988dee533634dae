#!/usr/bin/env bash
# make_film_scan_fixtures.sh DIR: DPX files of 8, 10, 12 and 16 bits and a
# Cineon file written by ImageMagick, each beside NAME.rgba, ImageMagick's own
# 8-bit R G B A decode of it. ImageMagick tags linear DPX data as linear RGB
# and would turn it to sRGB on output; its codes are taken as they are here,
# as the decoder shows them.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert "$tmp/colour.png" -colorspace gray "$tmp/grey.png"
for depth in 8 10 12 16; do
  convert "$tmp/colour.png" -depth "$depth" "rgb$depth.dpx"
done
convert "$tmp/grey.png" -depth 10 grey10.dpx
convert "$tmp/grey.png" -depth 16 grey16.dpx
convert "$tmp/colour.png" scan.cin
for f in *.dpx; do
  convert "$f" -set colorspace sRGB -depth 8 "rgba:$f.rgba"
done
convert scan.cin -depth 8 rgba:scan.cin.rgba
