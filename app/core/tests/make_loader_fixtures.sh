#!/usr/bin/env bash
# Pictures made by the real tools, for the loader's and the copy-image job's tests.
# Usage: make_loader_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# A zip book of eight JPEG pages of different sizes and colours.
mkdir -p book
for n in 1 2 3 4 5 6 7 8; do
  convert -size $((40 + n * 7))x$((60 + n * 5)) "plasma:fractal" -seed "$n" -quality 85 "book/p$n.jpg"
done
(cd book && zip -q -X ../book.zip p*.jpg)

# Copy-image pages: two heights, left and right told apart by colour.
convert -size 1400x2000 xc:'#d02020' -quality 90 tall.jpg
convert -size 1000x1500 xc:'#2040d0' -quality 90 short.jpg
# A 30x20 picture with a green corner, and the same stored turned: EXIF
# orientation 6 (turn clockwise to view). ImageMagick rewrites the tag of an
# EXIF block it read, so the picture starts with a minimal one.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >"$tmp/one.exif"
convert -size 30x20 gradient:white-black -fill '#00ff00' -draw 'rectangle 0,0 5,5' "$tmp/base.png"
convert "$tmp/base.png" -profile APP1:"$tmp/one.exif" -quality 95 upright.jpg
convert upright.jpg -orient RightTop turned6.jpg

# A half-transparent picture (left half opaque red, right half red at alpha
# 128) and a WebP page, for the clipboard's and the wallpaper's PNG.
convert -size 8x4 xc:'rgba(255,0,0,1)' -region 4x4+4+0 -alpha set -channel A -evaluate set 50% +channel clear.png
convert -size 12x10 xc:'#3070a0' -quality 90 page.webp
