#!/usr/bin/env bash
# make_codec_fixtures.sh DIR: WebP, JPEG XL and JPEG 2000 files written by
# cwebp, img2webp, cjxl and opj_compress, each lossless one beside NAME.rgba,
# the reference tool's own decode (8-bit straight R G B A).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A varied colour picture, the same with a gradient alpha, and grey.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
convert "$tmp/colour.png" -colorspace gray -depth 8 "$tmp/grey.png"
convert "$tmp/colour.png" "$tmp/colour.ppm"
convert "$tmp/grey.png" "$tmp/grey.pgm"
convert -seed 3 -size 100x75 plasma: -resize 400x300! -depth 8 "$tmp/big.png"
# Animation frames: three opaque pictures of one size.
for i in 1 2 3; do convert -seed $i -size 32x24 plasma: -depth 8 "$tmp/frame$i.png"; done

# straight_rgba FILE.png OUT.rgba
straight_rgba() { convert "$1" -depth 8 "rgba:$2"; }

# WebP
cwebp -quiet -lossless "$tmp/colour.png" -o lossless.webp
cwebp -quiet -lossless -exact "$tmp/rgba.png" -o lossless-alpha.webp
cwebp -quiet -q 80 "$tmp/colour.png" -o lossy.webp
cwebp -quiet -q 80 "$tmp/rgba.png" -o lossy-alpha.webp
cwebp -quiet -q 80 "$tmp/big.png" -o big.webp
for f in lossless lossless-alpha lossy lossy-alpha; do
  dwebp -quiet "$f.webp" -pam -o "$tmp/$f.pam"
  straight_rgba "$tmp/$f.pam" "$f.webp.rgba"
done
dwebp -quiet big.webp -resize 80 60 -pam -o "$tmp/big-80x60.pam"
straight_rgba "$tmp/big-80x60.pam" big-80x60.webp.rgba
# Frames 10, 20 and 30 ms long; the timestamps are 10, 30 and 60.
img2webp -lossless -d 10 "$tmp/frame1.png" -d 20 "$tmp/frame2.png" -d 30 "$tmp/frame3.png" -o anim.webp >/dev/null
for i in 1 2 3; do straight_rgba "$tmp/frame$i.png" "frame$i.rgba"; done
# Two 200 x 100 frames, more than 64 KiB of canvas: the first opaque but for
# one half-transparent pixel near its end, the second opaque all over.
convert -size 200x100 xc:red -alpha set -region 1x1+180+90 -channel A -evaluate set 50% +channel +region "$tmp/late1.png"
convert -size 200x100 xc:green -depth 8 "$tmp/late2.png"
img2webp -lossless -d 100 "$tmp/late1.png" -d 100 "$tmp/late2.png" -o anim-late-alpha.webp >/dev/null

# JPEG XL
cjxl --quiet "$tmp/colour.png" lossless.jxl -d 0
cjxl --quiet "$tmp/rgba.png" lossless-alpha.jxl -d 0
cjxl --quiet "$tmp/grey.png" lossless-grey.jxl -d 0
cjxl --quiet "$tmp/colour.png" lossy.jxl -d 1
cjxl --quiet "$tmp/big.png" big.jxl -d 1
for f in lossless lossless-alpha lossless-grey; do
  djxl "$f.jxl" "$tmp/$f.png" --quiet
  straight_rgba "$tmp/$f.png" "$f.jxl.rgba"
done
# A lossy (XYB) file whose original colour is an ICC profile, and what
# ImageMagick makes of its source in sRGB.
cc -O1 -o "$tmp/make_icc_profiles" "$here/make_icc_profiles.c" $(pkg-config --cflags --libs lcms2)
(cd "$tmp" && ./make_icc_profiles .)
convert "$tmp/colour.png" -profile "$tmp/p3.icc" "$tmp/p3.png"
cjxl --quiet "$tmp/p3.png" lossy-icc.jxl -d 1
convert "$tmp/p3.png" -profile "$tmp/srgb.icc" -depth 8 "rgba:lossy-icc-srgb.rgba"
# Coded HDR: 16-bit samples declared PQ or HLG through the colour-space hint.
convert -size 61x37 gradient:red-blue -depth 16 "$tmp/ramp16.ppm"
convert -size 64x16 gradient:black-white -depth 16 "$tmp/grey16.pgm"
cjxl --quiet "$tmp/ramp16.ppm" pq-bt2100.jxl -d 0 -x color_space=RGB_D65_202_Rel_PeQ
cjxl --quiet "$tmp/ramp16.ppm" hlg-bt2100.jxl -d 0 -x color_space=RGB_D65_202_Rel_HLG
cjxl --quiet "$tmp/ramp16.ppm" pq-p3.jxl -d 0 -x color_space=RGB_D65_DCI_Rel_PeQ
cjxl --quiet "$tmp/ramp16.ppm" pq-dci-white.jxl -d 0 -x color_space=RGB_DCI_DCI_Rel_PeQ
cjxl --quiet "$tmp/grey16.pgm" pq-grey.jxl -d 0 -x color_space=Gra_D65_Rel_PeQ
cp "$tmp/ramp16.ppm" ramp16.ppm
cp "$tmp/grey16.pgm" grey16.pgm
# An animation from a GIF: delays of 1, 2 and 5 hundredths of a second.
convert -delay 1 "$tmp/frame1.png" -delay 2 "$tmp/frame2.png" -delay 5 "$tmp/frame3.png" -loop 0 "$tmp/anim.gif"
cjxl --quiet "$tmp/anim.gif" anim.jxl -d 0
convert "$tmp/anim.gif" -coalesce -depth 8 "rgba:$tmp/gif.rgba"
split -b $((32 * 24 * 4)) -d -a 1 "$tmp/gif.rgba" anim-jxl-frame

# JPEG 2000 (lossless by default)
opj_compress -i "$tmp/colour.ppm" -o colour.jp2 >/dev/null
opj_compress -i "$tmp/colour.ppm" -o colour.j2k >/dev/null
opj_compress -i "$tmp/rgba.png" -o rgba.jp2 >/dev/null
opj_compress -i "$tmp/grey.pgm" -o grey.j2k >/dev/null
convert "$tmp/colour.png" -depth 16 "$tmp/colour16.ppm"
opj_compress -i "$tmp/colour16.ppm" -o colour16.j2k >/dev/null
# A large one with six resolution levels, one with a single level, tiles.
convert -seed 4 -size 128x96 plasma: -resize 1024x768! -depth 8 "$tmp/large.ppm"
opj_compress -i "$tmp/large.ppm" -o large.j2k -n 6 >/dev/null
opj_compress -i "$tmp/colour.ppm" -o one-level.j2k -n 1 >/dev/null
opj_compress -i "$tmp/large.ppm" -o tiled.jp2 -t 256,256 >/dev/null
# The same tiles as a bare codestream, and with one tile-part per resolution.
opj_compress -i "$tmp/large.ppm" -o tiled.j2k -t 256,256 >/dev/null
opj_compress -i "$tmp/large.ppm" -o tiled-parts.j2k -t 256,256 -TP R >/dev/null
# One tile in six tile-parts, one per resolution.
opj_compress -i "$tmp/large.ppm" -o single-parts.j2k -TP R >/dev/null
for f in colour.jp2 colour.j2k rgba.jp2 grey.j2k colour16.j2k one-level.j2k; do
  opj_decompress -i "$f" -o "$tmp/$f.png" >/dev/null
  straight_rgba "$tmp/$f.png" "$f.rgba"
done
opj_decompress -i large.j2k -r 2 -o "$tmp/large-r2.png" >/dev/null
straight_rgba "$tmp/large-r2.png" large-r2.rgba
# A region of the tiled file at one level down: grid 256..768 x 256..640.
opj_decompress -i tiled.jp2 -r 1 -d 256,256,768,640 -o "$tmp/tiled-region.png" >/dev/null
straight_rgba "$tmp/tiled-region.png" tiled-region.rgba
