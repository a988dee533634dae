#!/usr/bin/env bash
# make_psd_fixtures.sh DIR: Photoshop documents written by ImageMagick, each
# beside NAME.rgba, ImageMagick's own 8-bit R G B A decode of its merged
# image (ImageMagick 6.9 writes neither ZIP nor Lab documents). layered*.psd
# hold gradient and photo layers with offsets and alpha; their first image,
# the merged one, is the flattening of those layers.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 3 -size 64x48 plasma:red-blue -depth 8 "$tmp/photo.png"
convert -size 40x30 gradient:'rgba(255,0,0,0.8)'-'rgba(0,255,0,0.3)' -depth 8 "$tmp/g1.png"
convert -size 30x20 gradient:yellow-'rgba(0,0,255,0.5)' -rotate 90 -depth 8 "$tmp/g2.png"

convert "$tmp/photo.png" rgb_rle.psd
convert "$tmp/photo.png" -compress None rgb_raw.psd
convert "$tmp/photo.png" rgb.psb
convert "$tmp/photo.png" -depth 16 rgb16.psd
convert "$tmp/photo.png" -colorspace CMYK cmyk.psd
convert "$tmp/photo.png" -colorspace Gray gray.psd
convert "$tmp/photo.png" -colorspace Gray -depth 16 gray16.psd
# ImageMagick does not read its own palette documents back: the reference
# is the palette image itself.
convert "$tmp/photo.png" -colors 40 -type Palette "$tmp/palette.png"
convert "$tmp/palette.png" palette.psd
convert "$tmp/palette.png" -depth 8 rgba:palette.psd.rgba

# Layer lists: the flattening first, then the layers it was made of.
layers() {
  echo "$tmp/photo.png" "(" "$tmp/g1.png" -repage +10+5 ")" "(" "$tmp/g2.png" -repage +40+20 ")"
}
convert -background none "(" -size 64x48 xc:none ")" $(layers) -flatten -depth 8 "$tmp/flat.png"
convert "$tmp/flat.png" -background none $(layers) layered.psd
convert "$tmp/flat.png" -background none $(layers) -depth 16 layered16.psd
convert -background none "(" -size 64x48 xc:none ")" "(" "$tmp/g1.png" -repage +10+5 ")" \
  "(" "$tmp/g2.png" -repage +30+15 ")" -flatten -depth 8 "$tmp/flat_alpha.png"
convert "$tmp/flat_alpha.png" -background none "(" "$tmp/g1.png" -repage +10+5 ")" \
  "(" "$tmp/g2.png" -repage +30+15 ")" layered_alpha.psd

# The layered documents' reference is the flattening itself: ImageMagick
# stores a merged image with transparency matted, and reads it back so.
convert "$tmp/flat.png" -depth 8 rgba:layered.psd.rgba
convert "$tmp/flat.png" -depth 8 rgba:layered16.psd.rgba
convert "$tmp/flat_alpha.png" -depth 8 rgba:layered_alpha.psd.rgba
for f in *.psd *.psb; do
  [ -e "$f.rgba" ] && continue
  convert "$f[0]" -depth 8 "rgba:$f.rgba"
done
