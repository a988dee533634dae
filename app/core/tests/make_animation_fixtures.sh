#!/usr/bin/env bash
# make_animation_fixtures.sh DIR: small animations for the frame cache and
# the animation thread, each made by the tool that writes its format.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Ten 64x48 frames, each a different colour, numbered for the tools.
colours=(red orange yellow lime green cyan blue navy purple magenta)
for i in "${!colours[@]}"; do
  convert -size 64x48 "xc:${colours[$i]}" -depth 8 "$tmp/frame$(printf %03d "$i").png"
done

# A GIF of ten frames at 50 ms (ImageMagick), and one of a single frame.
convert -delay 5 -loop 0 "$tmp"/frame*.png ten.gif
convert -size 64x48 xc:teal one-frame.gif
# An APNG of ten frames at 50 ms (apngasm: delay 1/20 s).
apngasm ten.png "$tmp"/frame*.png 1 20 > /dev/null
# An animated WebP of ten lossless frames at 50 ms (img2webp).
img2webp -loop 0 -lossless -d 50 "$tmp"/frame*.png -o ten.webp > /dev/null 2>&1
# Portrait GIFs that pair in a spread: three 100 ms frames (gifsicle) and a
# single frame.
for c in red lime blue; do convert -size 48x64 "xc:$c" "$tmp/tall-$c.gif"; done
gifsicle --delay 10 --loopcount=forever "$tmp/tall-red.gif" "$tmp/tall-lime.gif" "$tmp/tall-blue.gif" >tall.gif
convert -size 48x64 xc:teal tall-one-frame.gif
# A still PNG and a still WebP.
cp "$tmp/frame000.png" still.png
cwebp -quiet -lossless "$tmp/frame000.png" -o still.webp
