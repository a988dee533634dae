#!/usr/bin/env bash
# make_bmp_fixtures.sh DIR: BMP, ICO and CUR files written by ImageMagick, each
# beside NAME.rgba, ImageMagick's own decode of it (8-bit straight R G B A).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A varied colour picture and the same with a gradient alpha.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"

# BMP: the information header (BMP3), the fifth version (BMP) and the OS/2
# core header (BMP2), palettes of 1, 4 and 8 bits, RLE8, 5-6-5 bit fields.
convert "$tmp/colour.png" BMP3:bmp24.bmp
convert "$tmp/colour.png" BMP:bmp24-v5.bmp
convert "$tmp/rgba.png" BMP:bmp32-alpha.bmp
convert "$tmp/colour.png" -colors 200 -type Palette -compress None BMP3:bmp8.bmp
convert "$tmp/colour.png" -colors 200 -type Palette -compress RLE BMP3:bmp8-rle.bmp
convert "$tmp/colour.png" -colors 14 -type Palette BMP3:bmp4.bmp
convert "$tmp/colour.png" -monochrome BMP3:bmp1.bmp
convert "$tmp/colour.png" BMP2:bmp24-core.bmp
convert "$tmp/colour.png" -colors 200 -type Palette BMP2:bmp8-core.bmp
convert "$tmp/colour.png" -define bmp:subtype=RGB565 BMP:bmp16-565.bmp
# The same picture stored top-down: the height made negative by hand.
convert "$tmp/colour.png" -flip BMP3:"$tmp/flipped.bmp"
cp "$tmp/flipped.bmp" bmp24-topdown.bmp
printf '\xdb\xff\xff\xff' | dd of=bmp24-topdown.bmp bs=1 seek=22 conv=notrunc status=none  # -37

for f in *.bmp; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done
# The top-down file shows the unflipped picture.
cp bmp24.bmp.rgba bmp24-topdown.bmp.rgba

# ICO: three sizes (16x16 with four colours, 32x32 opaque, 48x48 with alpha);
# the largest is chosen. A PNG entry of 256x256 beside a 48x48 bitmap.
convert -size 16x16 xc:red -alpha set -fill '#0000ff80' -draw 'rectangle 0,0 7,15' "$tmp/a16.png"
convert -size 32x32 gradient:yellow-green "$tmp/a32.png"
convert -size 48x48 plasma:red-blue -alpha set -channel A -fx 'i/w' +channel "$tmp/a48.png"
convert -size 256x256 xc:none -fill '#3080ff' -draw 'circle 128,128 128,20' -fill '#ff000080' -draw 'rectangle 0,0 99,49' "$tmp/a256.png"
convert "$tmp/a16.png" "$tmp/a32.png" "$tmp/a48.png" three.ico
convert "$tmp/a48.png" "$tmp/a256.png" with-png.ico
# 8-bit and 4-bit entries get their transparency from the AND mask alone.
convert "$tmp/a32.png" -alpha off -colors 200 -type Palette palette8.ico
convert "$tmp/a16.png" palette4.ico
# A cursor is an icon directory of type 2.
cp three.ico three.cur
printf '\x02' | dd of=three.cur bs=1 seek=2 conv=notrunc status=none

convert 'three.ico[2]' -depth 8 rgba:three.ico.rgba
convert 'three.ico[2]' -depth 8 rgba:three.cur.rgba
convert palette8.ico -depth 8 rgba:palette8.ico.rgba
convert palette4.ico -depth 8 rgba:palette4.ico.rgba

# Streams that BMP files carry whole (compression 4 and 5); the tests wrap them.
convert -seed 3 -size 9x6 plasma:red-blue -depth 8 embedded.jpg
convert "$tmp/rgba.png" -resize 7x5! -depth 8 embedded.png
