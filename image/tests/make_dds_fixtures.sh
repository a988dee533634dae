#!/usr/bin/env bash
# make_dds_fixtures.sh DIR: DDS files written by ImageMagick (DXT1, DXT5 and
# uncompressed, with and without mip levels) and by astcenc (RGBA8 and half
# floats), each beside NAME.rgba: the reference decode as 8-bit straight
# R G B A (ImageMagick's own reading of the file; for astcenc's, its PNG
# decode of the same blocks).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Odd sides for clipped edge blocks; power-of-two sides, the only ones
# ImageMagick writes mip levels for.
picture() {  # size name
  convert -seed 5 -size "$1" plasma:orange-navy -depth 8 "$tmp/$2-colour.png"
  convert -size "$1" gradient:white-black "$tmp/$2-alpha.png"
  convert "$tmp/$2-colour.png" "$tmp/$2-alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/$2.png"
}
picture 37x21 odd
picture 64x32 even

for c in dxt1 dxt5 none; do
  convert "$tmp/odd.png" -define dds:compression=$c -define dds:mipmaps=0 $c.dds
  convert "$tmp/even.png" -define dds:compression=$c $c-mip.dds
done
# Without alpha the uncompressed writer takes 24-bit R8G8B8.
convert "$tmp/odd-colour.png" -define dds:compression=none -define dds:mipmaps=0 none-rgb.dds
for f in *.dds; do
  convert "$f" -depth 8 "rgba:${f%.dds}.rgba"
done

astcenc -cl "$tmp/odd.png" "$tmp/odd.astc" 4x4 -fast >/dev/null
astcenc -dl "$tmp/odd.astc" astc-ldr.dds >/dev/null
astcenc -dh "$tmp/odd.astc" astc-hdr.dds >/dev/null
astcenc -dl "$tmp/odd.astc" "$tmp/astc.png" >/dev/null
convert "$tmp/astc.png" -depth 8 rgba:astc-ldr.rgba
cp astc-ldr.rgba astc-hdr.rgba
