#!/usr/bin/env bash
# make_format_fixtures.sh DIR: one small file per format that Debian's tools
# write, for the detection tests. Every command must succeed.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 13x7 gradient:red-blue "$tmp/base.png"
convert "$tmp/base.png" "$tmp/base.ppm"
convert "$tmp/base.png" -colorspace gray -threshold 50% "$tmp/base.pbm"
convert "$tmp/base.png" -type TrueColor BMP3:"$tmp/base24.bmp"

# ImageMagick
convert "$tmp/base.png" image.jpg
cp "$tmp/base.png" image.png
convert "$tmp/base.png" image.gif
convert "$tmp/base.png" image.bmp
convert "$tmp/base.png" image.ico
convert "$tmp/base.png" image.tif
convert "$tmp/base.png" image.psd
convert "$tmp/base.png" image.dds
convert "$tmp/base.png" image.hdr
convert "$tmp/base.png" image.tga
convert "$tmp/base.png" image.sgi
convert "$tmp/base.png" image.pcd
convert "$tmp/base.png" image.dpx
convert "$tmp/base.png" image.cin
convert "$tmp/base.png" image.heic
# netpbm
pnmtoplainpnm "$tmp/base.pbm" > plain.pbm
pamtopnm "$tmp/base.pbm" > raw.pbm
ppmtopgm "$tmp/base.ppm" > raw.pgm
cp "$tmp/base.ppm" raw.ppm
pamtopam < "$tmp/base.ppm" > image.pam
pamtopfm "$tmp/base.ppm" > image.pfm
ppmtopcx "$tmp/base.ppm" > image.pcx 2>/dev/null
pnmtosgi "$tmp/base.ppm" > netpbm.sgi
pbmtoxbm "$tmp/base.pbm" > image.xbm
ppmtoxpm "$tmp/base.ppm" > image.xpm 2>/dev/null
ppmtoilbm "$tmp/base.ppm" > image.ilbm 2>/dev/null
pbmtomacp "$tmp/base.pbm" > bare.pntg
# codec tools
cwebp -quiet "$tmp/base.png" -o image.webp
avifenc "$tmp/base.png" image.avif > /dev/null
cjxl "$tmp/base.png" codestream.jxl > /dev/null 2>&1
cjxl --container=1 "$tmp/base.png" container.jxl > /dev/null 2>&1
opj_compress -n 2 -i "$tmp/base.ppm" -o image.jp2 > /dev/null
opj_compress -n 2 -i "$tmp/base.ppm" -o image.j2k > /dev/null
JxrEncApp -i "$tmp/base24.bmp" -o image.jxr > /dev/null 2>&1
astcenc -cl "$tmp/base.png" image.astc 4x4 -fast > /dev/null
rsvg-convert -f svg -o image.svg /dev/stdin <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6" fill="red"/></svg>
SVG
gzip -9 -n -c image.svg > image.svgz
# TIFF layouts: BigTIFF, big-endian, and a DNG-tagged file
tiffcp -8 image.tif bigtiff.tif
tiffcp -B image.tif motorola.tif
tiffcp -8 -B image.tif bigtiff-motorola.tif
cp image.tif dng-tagged.tif
tiffset -s 50706 4 1 4 0 0 dng-tagged.tif
# a multi-page TIFF: three directories in one chain
tiffcp image.tif motorola.tif image.tif pages.tif
# A bilevel page for the fax code tables: long white and black runs (beyond
# 2560, the extended make-up codes), noise and a checkerboard, then T.4
# one-dimensional coding by libtiff.
pbmmake -white 3000 2 > "$tmp/white.pbm"
pbmmake -black 3000 2 > "$tmp/black.pbm"
convert -seed 7 -size 3000x6 xc:gray50 +noise Random -threshold 50% -depth 1 pbm:"$tmp/noise.pbm"
convert -size 3000x4 pattern:checkerboard -threshold 50% pbm:"$tmp/checker.pbm"
pnmcat -tb "$tmp/white.pbm" "$tmp/noise.pbm" "$tmp/black.pbm" "$tmp/checker.pbm" > fax.pbm
pnmtotiff fax.pbm > "$tmp/fax.tif" 2>/dev/null
tiffcp -c g3:1d "$tmp/fax.tif" fax-g3-1d.tif
# PSD documents: RGB, and indexed with 768 bytes of colour-mode data; both
# carry ImageMagick's resolution resource (1005) at 300 dpi.
convert -density 300 "$tmp/base.png" resolution.psd
convert -density 300 "$tmp/base.png" -colors 4 -type Palette palette.psd
