#!/usr/bin/env bash
# make-icon.sh SOURCE_DIR OUT_DIR
# Rasterises the program's icon from its SVG sources into OUT_DIR: one PNG a
# size (icon-SIZE.png, 32-bit with alpha, and the same as raw RGBA bytes in
# icon-SIZE.rgba for the tests) and velkview.ico holding them all.
# Each size comes from the drawing made for it: the 16-pixel grid at 16, the
# 20-pixel grid at 20 and 24, the full drawing from 32 up.
set -euo pipefail
src=$1 out=$2
for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "make-icon: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$out"
pngs=()
for size in 16 20 24 32 40 48 64 256; do
  case $size in
    16) doc=velkview-16.svg ;;
    20 | 24) doc=velkview-20.svg ;;
    *) doc=velkview.svg ;;
  esac
  rsvg-convert -w "$size" -h "$size" -f png "$src/$doc" -o "$out/icon-$size.png.tmp"
  # Always RGBA, so that every entry of the icon keeps its alpha channel.
  convert "$out/icon-$size.png.tmp" -define png:color-type=6 "PNG32:$out/icon-$size.png"
  rm -f "$out/icon-$size.png.tmp"
  convert "$out/icon-$size.png" -depth 8 "RGBA:$out/icon-$size.rgba"
  pngs+=("$out/icon-$size.png")
done
convert "${pngs[@]}" "$out/velkview.ico.tmp.ico"
mv -f "$out/velkview.ico.tmp.ico" "$out/velkview.ico"
