#!/usr/bin/env bash
# make_jxr_fixtures.sh DIR: JPEG XR files written losslessly by JxrEncApp in
# several pixel formats, each beside NAME.rgba, ImageMagick's decode of the
# encoder's input (8-bit straight R G B A).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert "$tmp/colour.png" bmp3:"$tmp/bgr.bmp"
convert "$tmp/colour.png" -colorspace gray "$tmp/grey.pgm"
# JxrEncApp takes 16-bit PGM samples in the wrong byte order; TIFF is read right.
convert "$tmp/colour.png" -colorspace gray -depth 16 -compress none "$tmp/grey16.tif"
convert "$tmp/colour.png" -depth 16 "$tmp/rgb16.ppm"
convert "$tmp/colour.png" \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite \
  -define bmp:format=bmp4 "$tmp/bgra.bmp"
convert "$tmp/colour.png" -monochrome -depth 1 -compress none "$tmp/bw.tif"

encode() {  # encode INPUT NAME FORMAT [options]
  local in=$1 name=$2 format=$3
  shift 3
  JxrEncApp -i "$in" -o "$name" -c "$format" "$@" >/dev/null 2>&1
  [ -s "$name" ] || { echo "JxrEncApp wrote nothing for $name" >&2; exit 1; }
  convert "$in" -depth 8 "rgba:$name.rgba"
}
encode "$tmp/bgr.bmp" bgr24.jxr 0
encode "$tmp/grey.pgm" grey8.jxr 2
encode "$tmp/grey16.tif" grey16.jxr 3
encode "$tmp/rgb16.ppm" rgb48.jxr 10
encode "$tmp/bgra.bmp" bgra32.jxr 22
encode "$tmp/bw.tif" bw.jxr 1
encode "$tmp/bw.tif" bw-inverted.jxr 1 -b 1

# Flat RGBE: (128, 64, 32, e 129), (16, 32, 48, e 136), e 0, (255, 255, 255, e 128).
{ printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 4\n'
  printf '\x80\x40\x20\x81\x10\x20\x30\x88\x00\x00\x00\x00\xff\xff\xff\x80'; } > "$tmp/flat.hdr"
JxrEncApp -i "$tmp/flat.hdr" -o rgbe.jxr -c 16 >/dev/null 2>&1
[ -s rgbe.jxr ]
