#!/usr/bin/env bash
# make_wic_fixtures.sh DIR: pictures written by ImageMagick for the WIC tests
# (PNG with alpha, JPEG, GIF, BMP, TIFF of one picture), a half-transparent
# white PNG, and the two JPEG previews of a synthetic camera RAW file.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 PNG32:alpha.png
convert "$tmp/colour.png" -strip PNG24:colour.png
convert "$tmp/colour.png" -strip -quality 92 colour.jpg
convert "$tmp/colour.png" -strip colour.gif
convert "$tmp/colour.png" -strip BMP3:colour.bmp
convert "$tmp/colour.png" -strip -compress none colour.tif
convert -size 4x4 xc:'rgba(255,255,255,0.5)' -depth 8 PNG32:half-white.png
convert -size 160x120 xc:'#FF0000' -quality 90 thumb.jpg
convert -size 960x640 xc:'#0000FF' -quality 90 large.jpg
