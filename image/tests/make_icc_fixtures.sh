#!/usr/bin/env bash
# make_icc_fixtures.sh DIR: ICC profiles built with Little CMS, and image files
# that ImageMagick and the codec tools wrote with one of them embedded.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cc -O1 -o "$tmp/make_icc_profiles" "$here/make_icc_profiles.c" $(pkg-config --cflags --libs lcms2)
"$tmp/make_icc_profiles" .

convert -seed 3 -size 24x16 plasma:green-yellow -depth 8 "$tmp/plain.png"
convert "$tmp/plain.png" -strip plain.png
convert "$tmp/plain.png" -profile p3.icc p3.png
convert "$tmp/plain.png" -profile p3.icc -quality 90 p3.jpg
convert "$tmp/plain.png" -strip -quality 90 plain.jpg
convert "$tmp/plain.png" -profile p3.icc p3.webp
convert "$tmp/plain.png" -profile p3.icc p3.psd
convert "$tmp/plain.png" -profile p3.icc BMP:p3.bmp
# Two pages: the first tagged sRGB, the second Display P3.
convert "$tmp/plain.png" -profile srgb.icc "$tmp/page0.tif"
convert "$tmp/plain.png" -profile p3.icc "$tmp/page1.tif"
convert "$tmp/page0.tif" "$tmp/page1.tif" -compress none pages.tif
convert "$tmp/plain.png" -colorspace gray -profile grey.icc grey.png
convert "$tmp/plain.png" -colorspace gray -profile grey.icc grey.jpg
convert "$tmp/plain.png" -profile srgb.icc srgb.png
