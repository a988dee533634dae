#!/usr/bin/env bash
# make_exif_fixtures.sh DIR: JPEG files whose EXIF orientation ImageMagick
# wrote. ImageMagick keeps an EXIF block it read and rewrites its orientation
# tag on -orient, so each file starts from a JPEG carrying a minimal block
# (orientation 1) in one byte order. Every command must succeed.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 8x4 gradient:red-blue "$tmp/base.png"
# "Exif\0\0", a TIFF header and IFD0 with the one entry 274 = 1 (SHORT).
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >"$tmp/be.exif"
printf 'Exif\0\0II\052\0\010\0\0\0\001\0\022\001\003\0\001\0\0\0\001\0\0\0\0\0\0\0' >"$tmp/le.exif"
convert "$tmp/base.png" -profile APP1:"$tmp/be.exif" "$tmp/be.jpg"
convert "$tmp/base.png" -profile APP1:"$tmp/le.exif" "$tmp/le.jpg"

cp "$tmp/be.jpg" be-1.jpg
convert "$tmp/be.jpg" -orient RightTop be-6.jpg
convert "$tmp/be.jpg" -orient LeftBottom be-8.jpg
convert "$tmp/le.jpg" -orient BottomRight le-3.jpg
convert "$tmp/le.jpg" -orient TopRight le-2.jpg
convert "$tmp/base.png" plain.jpg
