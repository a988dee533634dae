#!/usr/bin/env bash
# make_raster_fixtures.sh DIR: files of the raster formats written by
# ImageMagick and netpbm, each beside NAME.rgba, ImageMagick's own decode of
# it (8-bit straight R G B A), for the pixel comparisons.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A varied colour picture and the same with a gradient alpha.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/colour.png"
convert -size 37x61 gradient:white-black -rotate 90 "$tmp/alpha.png"
convert "$tmp/colour.png" "$tmp/alpha.png" -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/rgba.png"
convert "$tmp/colour.png" -colorspace gray "$tmp/grey.png"
convert "$tmp/colour.png" "$tmp/colour.ppm"
convert "$tmp/colour.png" -colors 14 "$tmp/colour16.ppm"

# PNM family
convert "$tmp/colour.png" -monochrome p4.pbm
pnmtoplainpnm p4.pbm > p1.pbm
convert "$tmp/grey.png" p5.pgm
convert "$tmp/grey.png" -compress none p2.pgm
cp "$tmp/colour.ppm" p6.ppm
convert "$tmp/colour.png" -compress none p3.ppm
convert "$tmp/colour.png" -depth 16 p6-16.ppm
convert "$tmp/rgba.png" p7-rgba.pam
convert "$tmp/grey.png" p7-grey.pam
pamtopnm < p7-grey.pam > p5-from-pam.pgm
# PFM (high dynamic range: not compared byte for byte)
convert "$tmp/colour.png" image.pfm

# PCX
convert "$tmp/colour.png" pcx24.pcx
convert "$tmp/rgba.png" pcx32.pcx
convert "$tmp/colour.png" -colors 200 -type Palette pcx8.pcx
ppmtopcx -8bit "$tmp/colour16.ppm" > pcx8-netpbm.pcx 2>/dev/null
ppmtopcx -planes=4 "$tmp/colour16.ppm" > pcx-planes4.pcx 2>/dev/null
ppmtopcx -packed "$tmp/colour16.ppm" > pcx4-packed.pcx 2>/dev/null
convert "$tmp/colour.png" -monochrome pcx1.pcx

# TGA
convert "$tmp/colour.png" -compress None tga24.tga
convert "$tmp/colour.png" -compress RLE tga24-rle.tga
convert "$tmp/rgba.png" -compress None tga32.tga
convert "$tmp/rgba.png" -compress RLE tga32-rle.tga
convert "$tmp/colour.png" -colors 100 -type Palette -compress None tga-mapped.tga
convert "$tmp/colour.png" -colors 100 -type Palette -compress RLE tga-mapped-rle.tga
convert "$tmp/grey.png" -type Grayscale -compress None tga-grey.tga
convert "$tmp/grey.png" -type Grayscale -compress RLE tga-grey-rle.tga
pamtotga -rgb "$tmp/colour.ppm" > tga-netpbm.tga

for f in *.pbm *.pgm *.ppm *.pam *.pcx; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done
# ImageMagick 6 reads (and writes) TGA rows against the origin bit of the
# descriptor: its decode is turned over, and checked against netpbm's
# tgatoppm, which follows the bit, for the files without alpha.
for f in *.tga; do
  convert "$f" -flip -depth 8 "rgba:$f.rgba"
done
for f in tga24.tga tga24-rle.tga tga-mapped.tga tga-mapped-rle.tga tga-netpbm.tga; do
  tgatoppm "$f" | convert ppm:- -depth 8 rgba:- | cmp -s - "$f.rgba" || { echo "tgatoppm disagrees on $f" >&2; exit 1; }
done

# SGI (ImageMagick writes run-length planes; netpbm verbatim and run-length)
convert "$tmp/colour.png" sgi-rgb.sgi
convert "$tmp/rgba.png" sgi-rgba.sgi
convert "$tmp/grey.png" -type Grayscale sgi-grey.sgi
convert "$tmp/colour.png" -depth 16 sgi-rgb16.sgi
pnmtosgi -verbatim "$tmp/colour.ppm" > sgi-verbatim.sgi
pnmtosgi -rle "$tmp/colour.ppm" > sgi-netpbm-rle.sgi
for f in *.sgi; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done

# XBM and XPM (ImageMagick reads both back)
convert "$tmp/colour.png" -monochrome xbm.xbm
convert "$tmp/colour.png" -colors 20 xpm-1cpp.xpm
convert "$tmp/colour.png" -colors 200 xpm-2cpp.xpm
convert "$tmp/rgba.png" -colors 30 xpm-none.xpm
for f in *.xbm *.xpm; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done

# IFF ILBM and MacPaint (netpbm writes and reads them back)
ppmtoilbm "$tmp/colour16.ppm" > ilbm-4plane.iff 2>/dev/null
ppmtoilbm -nocompress "$tmp/colour16.ppm" > ilbm-raw.iff 2>/dev/null
ppmtoilbm -hamforce "$tmp/colour.ppm" > ilbm-ham6.iff 2>/dev/null
ppmtoilbm -aga -hamforce "$tmp/colour.ppm" > ilbm-ham8.iff 2>/dev/null
ppmtoilbm -24force "$tmp/colour.ppm" > ilbm-24.iff 2>/dev/null
for f in *.iff; do
  ilbmtoppm "$f" 2>/dev/null | convert ppm:- -depth 8 "rgba:$f.rgba"
done
convert "$tmp/colour.png" -monochrome "$tmp/mono.pbm"
pbmtomacp "$tmp/mono.pbm" > macpaint.mac 2>/dev/null
macptopbm macpaint.mac 2>/dev/null | convert pbm:- -depth 8 rgba:macpaint.mac.rgba

# Radiance HDR (RGBE is not lossless: decoded and checked for its size)
convert "$tmp/colour.png" image.hdr
