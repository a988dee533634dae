#!/usr/bin/env bash
# make_texture_fixtures.sh DIR: ASTC textures written by astcenc, each beside
# the reference decode astcenc makes of the same file.
#   ldr-WxH.astc, ldr-WxH.ktx  -cl at several footprints; NAME.rgba is
#                              `astcenc -dl` as straight 8-bit R G B A
#   ldr-tall-4x4.astc          -cl, 37 x 300 (75 rows of blocks)
#   srgb-WxH.ktx               -cs; NAME.rgba is `astcenc -ds`
#   plain-4x4.ktx              `astcenc -dl ldr-4x4.astc x.ktx`: uncompressed KTX1
#   hdr-6x6.astc               -ch from a Radiance file made by ImageMagick;
#                              hdr-6x6-ref.ktx is `astcenc -dh` (half floats)
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Odd sides so edge blocks are clipped.
convert -seed 7 -size 37x21 plasma:orange-navy -depth 8 "$tmp/colour.png"
convert -size 37x21 gradient:white-black "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/odd.png"

rgba() {  # png name
  convert "$1" -depth 8 "rgba:$2.rgba"
}

for fp in 4x4 6x6 8x5 12x12; do
  astcenc -cl "$tmp/odd.png" "ldr-$fp.astc" "$fp" -fast >/dev/null
  astcenc -dl "ldr-$fp.astc" "$tmp/ldr-$fp.png" >/dev/null
  rgba "$tmp/ldr-$fp.png" "ldr-$fp.astc"
  astcenc -cl "$tmp/odd.png" "ldr-$fp.ktx" "$fp" -fast >/dev/null
  astcenc -dl "ldr-$fp.ktx" "$tmp/ldr-$fp-ktx.png" >/dev/null
  rgba "$tmp/ldr-$fp-ktx.png" "ldr-$fp.ktx"
done
for fp in 4x4 10x8; do
  astcenc -cs "$tmp/odd.png" "srgb-$fp.ktx" "$fp" -fast >/dev/null
  astcenc -ds "srgb-$fp.ktx" "$tmp/srgb-$fp.png" >/dev/null
  rgba "$tmp/srgb-$fp.png" "srgb-$fp.ktx"
done
# Tall enough that its block rows decode in several bands.
convert -seed 5 -size 37x300 plasma:green-purple -depth 8 "$tmp/tall.png"
astcenc -cl "$tmp/tall.png" ldr-tall-4x4.astc 4x4 -fast >/dev/null
astcenc -dl ldr-tall-4x4.astc "$tmp/ldr-tall-4x4.png" >/dev/null
rgba "$tmp/ldr-tall-4x4.png" ldr-tall-4x4.astc
astcenc -dl ldr-4x4.astc plain-4x4.ktx >/dev/null
cp ldr-4x4.astc.rgba plain-4x4.ktx.rgba

# astcenc writes KTX rows unpadded: 38 half-float RGB pixels fill 228 bytes,
# a multiple of 4 as KTX wants, and still clip the 6 x 6 edge blocks.
convert -seed 3 -size 38x21 plasma:red-blue "$tmp/hdr.hdr"
astcenc -ch "$tmp/hdr.hdr" hdr-6x6.astc 6x6 -fast >/dev/null
astcenc -dh hdr-6x6.astc hdr-6x6-ref.ktx >/dev/null
