#!/usr/bin/env bash
# make_png_plain_fixtures.sh DIR: PNG files of every colour type and depth the
# own reader takes, written by ImageMagick (its adaptive filtering mixes all
# five filters), by optipng with one filter for every row (-f0 .. -f4) and by
# pngcrush in IDAT chunks of at most 100 bytes. TYPE.png, TYPE-fN.png,
# TYPE-idat100.png for each TYPE below; widths are odd.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 61x37 plasma:red-blue -depth 16 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 -depth 16 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 16 "$tmp/rgba.png"

grey() { convert "$1" -colorspace gray -define png:color-type=$2 -define png:bit-depth=$3 "$4"; }
grey "$tmp/colour.png" 0 8 grey8.png
grey "$tmp/colour.png" 0 16 grey16.png
grey "$tmp/rgba.png" 4 8 grey-alpha8.png
grey "$tmp/rgba.png" 4 16 grey-alpha16.png
convert "$tmp/colour.png" -depth 8 PNG24:rgb8.png
convert "$tmp/colour.png" PNG48:rgb16.png
convert "$tmp/rgba.png" -depth 8 PNG32:rgba8.png
convert "$tmp/rgba.png" PNG64:rgba16.png
convert "$tmp/colour.png" -depth 8 -colors 200 PNG8:palette8.png
# A 3 x 2 picture: rows shorter than one SIMD register.
convert -seed 5 -size 3x2 plasma: PNG48:small-rgb16.png

for f in grey8 grey16 grey-alpha8 grey-alpha16 rgb8 rgb16 rgba8 rgba16 palette8 small-rgb16; do
  for filter in 0 1 2 3 4; do
    optipng -quiet -force -nx -zw 32k -f$filter -out "$f-f$filter.png" "$f.png"
  done
  pngcrush -q -noreduce -max 100 "$f.png" "$f-idat100.png"
done
