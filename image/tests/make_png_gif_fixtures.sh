#!/usr/bin/env bash
# make_png_gif_fixtures.sh DIR: PNG, APNG and GIF files written by ImageMagick,
# pngcrush, optipng, apngasm and gifsicle, each beside ImageMagick's own decode
# (NAME.rgba: 8-bit straight R G B A; NAME.rgba16: 16-bit, most significant
# byte first; for animations every coalesced frame one after another).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 61 x 37: a varied colour picture, the same with a gradient alpha, and a
# 16-bit one whose low bytes vary.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
convert -seed 3 -size 61x37 plasma:yellow-navy -depth 16 "$tmp/colour16.png"

convert "$tmp/colour.png" PNG24:rgb8.png
convert "$tmp/rgba.png" PNG32:rgba8.png
convert "$tmp/colour16.png" PNG48:rgb16.png
convert "$tmp/colour16.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 16 PNG64:rgba16.png
convert "$tmp/colour.png" -colorspace gray -define png:color-type=0 -define png:bit-depth=8 grey8.png
convert "$tmp/colour.png" -colorspace gray -define png:color-type=0 -define png:bit-depth=4 grey4.png
convert "$tmp/colour.png" -colorspace gray -monochrome -define png:color-type=0 -define png:bit-depth=1 grey1.png
convert "$tmp/rgba.png" -colorspace gray -define png:color-type=4 -define png:bit-depth=8 grey-alpha.png
# Palette with a binary tRNS (fully transparent entries).
convert "$tmp/rgba.png" -channel A -threshold 50% +channel -colors 64 PNG8:palette-trns.png
# Adam7 and its non-interlaced twin; the same rewritten by pngcrush and optipng.
convert "$tmp/rgba.png" -interlace PNG PNG32:adam7.png
pngcrush -q "$tmp/rgba.png" crushed.png
optipng -quiet -i 1 -out optipng-adam7.png "$tmp/colour.png"
optipng -quiet -o2 -out optipng.png "$tmp/colour.png"

for f in rgb8.png rgba8.png grey8.png grey4.png grey1.png grey-alpha.png palette-trns.png \
  adam7.png crushed.png optipng-adam7.png optipng.png; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done
for f in rgb16.png rgba16.png; do
  convert "$f" -depth 16 -endian MSB "rgba:$f.rgba16"
done

# APNG from apngasm: 24 x 16 frames with alpha, the second with its own delay
# (3/100 s); apngasm picks the disposal and blending of each frame. Each input
# frame is what the composited frame must show.
convert -size 24x16 xc:'rgba(255,0,0,0.5)' -fill white -draw 'rectangle 0,0 5,3' PNG32:apng-1.png
convert -size 24x16 xc:none -fill blue -draw 'rectangle 2,2 9,7' PNG32:apng-2.png
convert -size 24x16 xc:none -fill 'rgba(0,200,0,0.75)' -draw 'rectangle 10,2 20,12' PNG32:apng-3.png
convert -seed 2 -size 24x16 plasma: -depth 8 PNG32:apng-4.png
echo "delay=3/100" > apng-2.txt
apngasm apngasm.png apng-1.png apng-2.png apng-3.png apng-4.png 7 100 -z0 >/dev/null
apngasm apngasm-skip.png apng-1.png -f >/dev/null
for f in apng-1.png apng-2.png apng-3.png apng-4.png; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done

# GIF stills: a 256-colour picture large enough to fill the LZW table, its
# interlaced twin, and the same through gifsicle.
convert -seed 11 -size 160x120 plasma: -depth 8 "$tmp/big.png"
convert "$tmp/big.png" -colors 256 still.gif
convert "$tmp/big.png" -colors 256 -interlace GIF still-interlaced.gif
gifsicle -O2 still.gif > still-gifsicle.gif
convert "$tmp/colour.png" -colors 2 two-colour.gif
convert "$tmp/rgba.png" -channel A -threshold 50% +channel -colors 32 transparent.gif
for f in still.gif still-interlaced.gif still-gifsicle.gif two-colour.gif transparent.gif; do
  convert "$f[0]" -depth 8 "rgba:$f.rgba"
done

# Animated GIFs: disposal none, background and previous with offsets and
# delays from gifsicle, and an ImageMagick animation with transparency.
convert -size 14x10 xc:red "$tmp/r.gif"
convert -size 5x3 xc:blue "$tmp/b.gif"
convert -size 6x6 xc:lime "$tmp/g.gif"
convert -size 4x4 xc:yellow "$tmp/y.gif"
gifsicle --disposal=none --delay 0 "$tmp/r.gif" --disposal=background --delay 1 --position 2,1 "$tmp/b.gif" \
  --disposal=previous --delay 2 --position 7,4 "$tmp/g.gif" --disposal=previous --delay 35 --position 0,0 "$tmp/y.gif" \
  --disposal=none --delay 4 --position 9,6 "$tmp/b.gif" > disposal.gif
convert -delay 7 -dispose None "$tmp/rgba.png" -channel A -threshold 50% +channel \
  \( -size 20x10 xc:none -fill purple -draw 'circle 10,5 10,1' -repage +30+20 \) \
  \( -size 15x15 xc:orange -repage +2+3 -set dispose Previous \) \
  \( -size 61x37 xc:none -fill teal -draw 'rectangle 40,0 60,10' -set dispose Background \) \
  -colors 64 imagemagick-anim.gif
for f in disposal.gif imagemagick-anim.gif; do
  convert "$f" -coalesce -depth 8 "rgba:$f.rgba"
done
