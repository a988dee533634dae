#!/usr/bin/env bash
# make_jpeg_fixtures.sh DIR: JPEG files of each coding form written by
# ImageMagick and cjpeg, each beside NAME.rgba, ImageMagick's own decode of it
# (8-bit R G B A), for the pixel comparisons; and one 4000 x 3000 file for the
# scale choice.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sides that are not multiples of any MCU, so edge blocks are exercised.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert "$tmp/colour.png" "$tmp/colour.ppm"

convert "$tmp/colour.png" -quality 90 -sampling-factor 2x2 baseline-420.jpg
convert "$tmp/colour.png" -quality 90 -sampling-factor 1x1 baseline-444.jpg
cjpeg -quality 90 -sample 2x1 "$tmp/colour.ppm" > baseline-422.jpg
cjpeg -quality 90 -progressive "$tmp/colour.ppm" > progressive.jpg
cjpeg -quality 90 -grayscale "$tmp/colour.ppm" > grey.jpg
cjpeg -quality 90 -arithmetic "$tmp/colour.ppm" > arithmetic.jpg
cjpeg -quality 90 -restart 1 "$tmp/colour.ppm" > restart.jpg
for f in *.jpg; do convert "$f" -depth 8 "rgba:$f.rgba"; done

# The scale choice on a 4000 x 3000 picture.
convert -size 4000x3000 gradient:navy-orange -quality 80 big-4000x3000.jpg

# A progressive picture large enough that reading its scans is most of the work.
convert -size 1024x768 gradient:navy-orange -quality 80 -interlace JPEG progressive-1024x768.jpg
