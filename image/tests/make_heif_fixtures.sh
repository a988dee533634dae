#!/usr/bin/env bash
# make_heif_fixtures.sh DIR: AVIF files written by avifenc in the bit depths,
# chroma layouts, ranges, grids, alpha modes and transforms the decoder reads,
# each with the pixels avifdec and heif-convert make of it as raw RGBA
# (<name>.avifdec.rgba, <name>.libheif.rgba).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 11 -size 61x37 plasma:orange-navy -blur 0x3 -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/ramp.png"
convert "$tmp/colour.png" "$tmp/ramp.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
convert -seed 12 -size 160x128 plasma:green-purple -blur 0x3 -depth 8 "$tmp/grid.png"
convert -size 128x160 gradient:white-black -rotate 90 "$tmp/grid-ramp.png"
convert "$tmp/grid.png" "$tmp/grid-ramp.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/grid-rgba.png"

enc() {  # name source options...
  local name=$1 src=$2
  shift 2
  avifenc -s 10 --min 10 --max 30 "$@" "$src" "$name.avif" >/dev/null
}
enc rgb8-420 "$tmp/colour.png" -d 8 -y 420
enc rgb10-422 "$tmp/colour.png" -d 10 -y 422
enc rgb12-444 "$tmp/colour.png" -d 12 -y 444
enc grey8-400 "$tmp/colour.png" -d 8 -y 400
enc grey10-400 "$tmp/colour.png" -d 10 -y 400
enc rgb8-420-limited "$tmp/colour.png" -d 8 -y 420 -r limited
enc rgb10-444-limited "$tmp/colour.png" -d 10 -y 444 -r limited
enc grid-2x2 "$tmp/grid.png" -d 8 -y 444 --grid 2x2
enc grid-2x2-420 "$tmp/grid.png" -d 8 -y 420 --grid 2x2
enc grid-2x2-alpha "$tmp/grid-rgba.png" -d 8 -y 444 --grid 2x2
enc alpha "$tmp/rgba.png" -d 8 -y 444
enc alpha-10 "$tmp/rgba.png" -d 10 -y 420
enc alpha-prem "$tmp/rgba.png" -d 8 -y 444 -p
enc clap "$tmp/colour.png" -d 8 -y 444 --clap 41,1,27,1,0,1,0,1
enc irot "$tmp/colour.png" -d 8 -y 444 --irot 1
enc imir "$tmp/colour.png" -d 8 -y 444 --imir 1
enc irot-imir "$tmp/colour.png" -d 8 -y 444 --irot 3 --imir 0

for f in *.avif; do
  name=${f%.avif}
  avifdec --depth 8 -u best "$f" "$tmp/$name.avifdec.png" >/dev/null
  convert "$tmp/$name.avifdec.png" -alpha on -depth 8 "RGBA:$name.avifdec.rgba"
  heif-convert --quiet "$f" "$tmp/$name.libheif.png" >/dev/null 2>&1 || heif-convert "$f" "$tmp/$name.libheif.png" >/dev/null
  convert "$tmp/$name.libheif.png" -alpha on -depth 8 "RGBA:$name.libheif.rgba"
done

# Image sequences (.avifs, left out of the still comparisons above), with
# each frame as avifdec decodes it (<name>.<frame>.rgba; lossless encoding
# still misses a few edge pixels of inter frames): four opaque frames of 10,
# 20, 50 and 5 ms, and two frames with alpha.
i=0
for c in red lime blue yellow; do
  convert -size 24x16 "xc:$c" -fill white -draw "rectangle $((i * 4)),2 $((i * 4 + 3)),9" -depth 8 "$tmp/seq$i.png"
  i=$((i + 1))
done
avifenc -s 10 --lossless --timescale 1000 --duration 10 "$tmp/seq0.png" --duration 20 "$tmp/seq1.png" \
  --duration 50 "$tmp/seq2.png" --duration 5 "$tmp/seq3.png" seq4.avifs >/dev/null
convert -size 24x16 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.2)' -depth 8 "$tmp/alpha0.png"
convert -size 24x16 gradient:'rgba(0,255,0,0.5)-rgba(255,255,0,1)' -depth 8 "$tmp/alpha1.png"
avifenc -s 10 --lossless --timescale 30 --duration 3 "$tmp/alpha0.png" "$tmp/alpha1.png" seq-alpha.avifs >/dev/null
for f in seq4:4 seq-alpha:2; do
  name=${f%:*}
  for ((n = 0; n < ${f#*:}; n++)); do
    avifdec --index "$n" "$name.avifs" "$tmp/frame.png" >/dev/null
    convert "$tmp/frame.png" -alpha on -depth 8 "RGBA:$name.$n.rgba"
  done
done

# An HEVC image sequence (msf1) from the ffmpeg tool and libx265: four
# lossless 4:4:4 frames at 10 per second, and the source frames as RGBA.
for i in 0 1 2 3; do
  convert -size 64x48 gradient:red-blue -roll +$((i * 8))+0 -depth 8 "PNG24:$tmp/hevc$i.png"
  convert "$tmp/hevc$i.png" -alpha on -depth 8 "RGBA:seq-hevc.$i.rgba"
done
ffmpeg -v error -y -framerate 10 -i "$tmp/hevc%d.png" -c:v libx265 -x265-params log-level=error:lossless=1 \
  -pix_fmt yuv444p -tag:v hvc1 -brand msf1 -f mp4 seq-hevc.heics
