#!/usr/bin/env bash
# make_page_fixtures.sh DIR: pages for the page decoder, each with what a
# reference tool decodes of it where a test compares pixels.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A whole page larger than the view.
convert -size 2000x1500 gradient:navy-orange -depth 8 page-2000x1500.png

# A 4:2:0 JPEG with detail everywhere, and djpeg's decode of it at 1/2.
convert -seed 11 -size 1600x1200 plasma:fractal -depth 8 "$tmp/detail.ppm"
cjpeg -quality 92 -sample 2x2 "$tmp/detail.ppm" > detail-420.jpg
djpeg -scale 1/2 -pnm detail-420.jpg > detail-420-half.ppm
# The same picture as 4:1:1 (32-pixel iMCUs) and as a lossless JPEG.
cjpeg -quality 92 -sample 4x1 "$tmp/detail.ppm" > detail-411.jpg
djpeg -scale 1/4 -pnm detail-411.jpg > detail-411-quarter.ppm

# JPEG 2000 with six and with two resolution levels, and OpenJPEG's decode of
# the first at one level down.
convert -seed 5 -size 640x480 plasma:fractal -depth 8 "$tmp/j2k.ppm"
opj_compress -i "$tmp/j2k.ppm" -o levels6.jp2 -n 6 > /dev/null
opj_compress -i "$tmp/j2k.ppm" -o levels2.j2k -n 2 > /dev/null
opj_decompress -i levels6.jp2 -o "$tmp/levels6-r1.ppm" -r 1 > /dev/null
opj_decompress -i levels2.j2k -o "$tmp/levels2.ppm" > /dev/null
convert "$tmp/levels6-r1.ppm" -depth 8 levels6-r1.ppm
convert "$tmp/levels2.ppm" -depth 8 levels2.ppm

# Formats that cannot be drawn in parts.
convert -size 64x48 gradient:red-blue page.gif
convert -size 64x48 gradient:red-blue page.webp

# TIFF regions have no decoder to read them yet.
convert -size 40x30 xc:'#336699' -depth 8 page.tif

# A MacPaint page (no signature: only its stored name says what it is): the
# 512-byte header, then 720 rows of 72 black bytes, each one PackBits run.
{ head -c 512 /dev/zero; for _ in $(seq 720); do printf '\xb9\xff'; done; } > page.mac
mkdir -p "$tmp/book/scans"
cp page.mac "$tmp/book/scans/p01.MAC"
echo notes > "$tmp/book/readme.txt"
(cd "$tmp/book" && zip -q -X -r "$out/book.cbz" readme.txt scans/p01.MAC)

# An SVG document of 100 x 50: the left half red, the right half blue.
cat > halves.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">
  <rect x="0" y="0" width="50" height="50" fill="#ff0000"/>
  <rect x="50" y="0" width="50" height="50" fill="#0000ff"/>
</svg>
SVG
