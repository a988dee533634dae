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

# Pages beyond the in-memory limits, for the region path: a 70000 x 64 PNG
# (red up to x 35000, then blue) and a cbz of tall PNG strips, 200 x 70000
# (red up to y 40400, then lime) and 200 x 3000. ImageMagick's system policy
# stops at 16384 pixels a side; a policy of our own lifts that for these.
mkdir -p "$tmp/policy" strips
cat >"$tmp/policy/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
</policymap>
XML
MAGICK_CONFIGURE_PATH="$tmp/policy" convert -size 35000x64 xc:'#ff0000' -size 35000x64 xc:'#0000ff' +append wide.png
MAGICK_CONFIGURE_PATH="$tmp/policy" convert -size 200x40400 xc:'#ff0000' -size 200x29600 xc:'#00ff00' -append strips/01.png
convert -size 200x3000 xc:'#0000ff' strips/02.png
(cd strips && zip -q -X ../strips.cbz 01.png 02.png)
rm -r strips
