#!/usr/bin/env bash
# make_pcd_fixtures.sh DIR: a Photo CD image pack written by ImageMagick
# (it stores Base/16, Base/4 and Base) and, for each of the three sizes,
# base.pcd.WxH.ycc: ImageMagick's own read of its Y, C1 and C2 planes at
# that size, chroma interpolated to full size, taken as they are (sRGB is
# only set so that no colour conversion runs).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -seed 11 -size 768x512 plasma:orange-navy -blur 0x0.6 -depth 8 "$tmp/colour.png"
convert "$tmp/colour.png" base.pcd
for size in 192x128 384x256 768x512; do
  convert -size "$size" base.pcd -set colorspace sRGB -depth 8 "rgb:base.pcd.$size.ycc"
done
