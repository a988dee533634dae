#!/usr/bin/env bash
# make_tiff_fixtures.sh DIR: one 257 x 193 picture written by tiffcp in many
# layouts and compressions, each beside its uncompressed twin of the same
# layout (NAME_none.tif): RGB strips of 1, 7 and 193 rows, 64 x 64 tiles,
# planar, BigTIFF, big-endian, 16-bit and float; a bilevel copy in the fax
# codings; JPEG and WebP strips and tiles.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A smooth colour field with a band of noise, so codes of every length occur.
convert -seed 11 -size 65x49 plasma:orange-navy -resize 257x193! "$tmp/smooth.png"
convert -seed 12 -size 257x40 xc: +noise Random "$tmp/noise.png"
convert "$tmp/smooth.png" "$tmp/noise.png" -geometry +0+120 -composite -depth 8 "$tmp/colour.png"
convert "$tmp/colour.png" -depth 8 -compress none rgb8.tif
convert "$tmp/colour.png" -depth 16 -compress none rgb16.tif
# ImageMagick writes floats with Deflate and predictor 3; tiffcp unpacks them.
convert "$tmp/colour.png" -define quantum:format=floating-point -depth 32 "$tmp/float.tif"
tiffcp -c none "$tmp/float.tif" float.tif
convert "$tmp/colour.png" -colorspace gray -threshold 50% -type bilevel -depth 1 -compress none bilevel.tif
convert -size 193x257 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 -compress none rgba8.tif

layout() {  # name -> tiffcp options and source
  case $1 in
    s1) echo "-r 1 rgb8.tif" ;;
    s7) echo "-r 7 rgb8.tif" ;;
    s193) echo "-r 193 rgb8.tif" ;;
    t64) echo "-t -w 64 -l 64 rgb8.tif" ;;
    planar) echo "-p separate -r 7 rgb8.tif" ;;
    big) echo "-8 -r 7 rgb8.tif" ;;
    be) echo "-B -r 7 rgb8.tif" ;;
    rgb16) echo "-B -r 7 rgb16.tif" ;;
    float) echo "-r 7 float.tif" ;;
    floatbe) echo "-B -t -w 64 -l 64 float.tif" ;;
  esac
}

for l in s1 s7 s193 t64 planar big be rgb16 float floatbe; do
  read -r -a opts <<<"$(layout $l)"
  src=${opts[-1]}
  unset 'opts[-1]'
  tiffcp -c none "${opts[@]}" "$src" "${l}_none.tif"
  if [[ $l == float* ]]; then predictor=3; else predictor=2; fi
  for c in lzw lzw:$predictor zip zip:$predictor packbits lzma zstd; do
    tiffcp -c "$c" "${opts[@]}" "$src" "${l}_${c/:/-}.tif"
  done
done

for r in 1 7 193; do
  tiffcp -c none -r $r bilevel.tif "fax${r}_none.tif"
  for c in g3:1d g3:2d g3:2d:fill g4; do
    tiffcp -c "$c" -r $r bilevel.tif "fax${r}_${c//:/-}.tif"
  done
  tiffcp -f lsb2msb -c g4 -r $r bilevel.tif "fax${r}_g4-lsb2msb.tif"
  tiffcp -f lsb2msb -c g3:2d -r $r bilevel.tif "fax${r}_g3-2d-lsb2msb.tif"
done
tiffcp -c none -t -w 64 -l 64 bilevel.tif faxt64_none.tif
tiffcp -c g4 -t -w 64 -l 64 bilevel.tif faxt64_g4.tif

for c in jpeg jpeg:r webp; do
  tiffcp -c "$c" -r 16 rgb8.tif "lossy16_${c/:/-}.tif"
  tiffcp -c "$c" -t -w 64 -l 64 rgb8.tif "lossyt64_${c/:/-}.tif"
done
tiffcp -c webp -t -w 64 -l 64 rgba8.tif lossyt64_webp-rgba.tif

# A strip 20000 pixels wide, read in bands of 139 rows.
pgmramp -lr 20000 300 >"$tmp/r.pgm"
pgmramp -tb 20000 300 >"$tmp/g.pgm"
pgmramp -diagonal 20000 300 >"$tmp/b.pgm"
rgb3toppm "$tmp/r.pgm" "$tmp/g.pgm" "$tmp/b.pgm" | pnmtotiff -none -truecolor >"$tmp/wide.tif" 2>/dev/null
tiffcp -c none -r 300 "$tmp/wide.tif" wide_none.tif
tiffcp -c lzw:2 -r 300 "$tmp/wide.tif" wide_lzw-2.tif

# A strip 70000 pixels wide, wider than any tile: left half white, right
# half dark grey (runs PackBits packs), written by raw2tiff.
perl -e 'print((("\xff" x 105000) . ("\x40" x 105000)) x 16)' >"$tmp/wider.raw"
raw2tiff -w 70000 -l 16 -b 3 -d byte -i pixel -p rgb -c packbits -r 16 "$tmp/wider.raw" wider_packbits.tif

# Colour interpretations and sample formats written by ImageMagick, each with
# ImageMagick's own RGBA reading of it (NAME.rgba) as the reference.
convert "$tmp/colour.png" -colors 16 -type palette -compress lzw palette.tif
convert "$tmp/colour.png" -colorspace cmyk -compress none cmyk.tif
convert "$tmp/colour.png" -colorspace Lab -compress none lab.tif
convert "$tmp/colour.png" -depth 12 -compress none rgb12.tif
convert "$tmp/colour.png" -colorspace gray -define quantum:format=signed -depth 16 -compress none signed16.tif
cp rgba8.tif rgba8_associated.tif
tiffset -s 338 1 1 rgba8_associated.tif
tiffcp rgb8.tif rgba8.tif palette.tif multi.tif
for f in palette cmyk rgb12 signed16; do
  convert "$f.tif" -depth 8 rgba:"$f.rgba"
done
convert lab.tif -colorspace sRGB -depth 8 rgba:lab.rgba
