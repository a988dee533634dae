#!/usr/bin/env bash
# make_heic_fixtures.sh DIR: HEIC files written by heif-enc and ImageMagick
# (8 and 10 bits, 4:2:0 and 4:4:4, alpha, grey), each with the pixels
# heif-convert makes of it as raw RGBA (<name>.libheif.rgba); raw HEVC
# streams from x265 with the VUI colour facts the SPS reader looks for; an
# H.264 stream from ffmpeg and its source (colour.rgba, 64 x 48); and four 512 x 512 HEVC tiles of one picture
# with that picture as raw RGBA (grid.rgba, 1024 x 1024).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 11 -size 64x48 plasma:orange-navy -blur 0x3 -depth 8 "$tmp/colour.png"
convert -seed 11 -size 61x37 plasma:orange-navy -blur 0x3 -depth 8 "$tmp/odd.png"
convert -seed 11 -size 64x48 plasma:orange-navy -blur 0x3 -depth 16 "$tmp/colour16.png"
convert -size 48x64 gradient:white-black -rotate 90 "$tmp/ramp.png"
convert "$tmp/colour.png" "$tmp/ramp.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
convert "$tmp/colour.png" -colorspace Gray -depth 8 "$tmp/grey.png"
convert "$tmp/colour.png" -alpha on -depth 8 RGBA:colour.rgba

heif-enc -q 92 -p chroma=420 "$tmp/colour.png" -o enc-420.heic >/dev/null
heif-enc -q 92 -p chroma=444 "$tmp/colour.png" -o enc-444.heic >/dev/null
heif-enc -q 92 -p chroma=420 "$tmp/odd.png" -o enc-odd.heic >/dev/null
heif-enc -q 92 -b 10 -p chroma=420 "$tmp/colour16.png" -o enc-10bit.heic >/dev/null
heif-enc -q 92 -p chroma=444 "$tmp/rgba.png" -o enc-alpha.heic >/dev/null
heif-enc -q 92 "$tmp/grey.png" -o enc-grey.heic >/dev/null
convert "$tmp/colour.png" -quality 92 magick.heic

for f in *.heic; do
  name=${f%.heic}
  heif-convert "$f" "$tmp/$name.png" >/dev/null 2>&1
  convert "$tmp/$name.png" -alpha on -depth 8 "RGBA:$name.libheif.rgba"
done

# SPS colour facts.
ffmpeg -nostdin -y -v error -i "$tmp/colour.png" -pix_fmt yuv420p -f rawvideo "$tmp/colour.yuv"
x265s() {  # name options...
  local name=$1
  shift
  x265 --log-level none --input "$tmp/colour.yuv" --input-res 64x48 --fps 1 --frames 1 --ctu 16 "$@" -o "$name.hevc" \
    >/dev/null 2>&1
}
x265s sps-no-vui --no-vui-timing-info --no-vui-hrd-info
x265s sps-full --range full
x265s sps-matrix-unspecified --range limited --colormatrix unknown
x265s sps-matrix-709 --range full --colormatrix bt709
x265s sps-chromaloc-0 --chromaloc 0
x265s sps-chromaloc-1 --chromaloc 1
x265s sps-chromaloc-2 --chromaloc 2
x265s sps-temporal --temporal-layers --bframes 4

# AVCI: an H.264 picture.
ffmpeg -nostdin -y -v error -i "$tmp/colour.png" -c:v libx264 -preset medium -crf 12 -pix_fmt yuv420p -frames 1 -f h264 avc-420.h264
ffmpeg -nostdin -y -v error -i "$tmp/grey.png" -c:v libx264 -crf 12 -pix_fmt gray -frames 1 -f h264 avc-grey.h264 2>/dev/null \
  || true

# Grid tiles: four 512 x 512 pieces of one 1024 x 1024 picture.
convert -seed 13 -size 1024x1024 plasma:green-purple -blur 0x6 -depth 8 "$tmp/grid.png"
convert "$tmp/grid.png" -alpha on -depth 8 RGBA:grid.rgba
i=0
for y in 0 512; do
  for x in 0 512; do
    convert "$tmp/grid.png" -crop "512x512+$x+$y" +repage "$tmp/tile.png"
    ffmpeg -nostdin -y -v error -i "$tmp/tile.png" -pix_fmt yuv420p -f rawvideo "$tmp/tile.yuv"
    x265 --log-level none --input "$tmp/tile.yuv" --input-res 512x512 --fps 1 --frames 1 --crf 8 \
      -o "grid-tile-$i.hevc" >/dev/null 2>&1
    i=$((i + 1))
  done
done
